// Write calls the caller's line makes for a 10 KB screen sent one byte at a time to a
// loopback TCP peer that keeps up (target: at most 4), alone and with the door's status
// request before every byte.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fossil/fossil.h"

namespace {

constexpr int kScreenBytes = 10 * 1024;

// A loopback peer on port 0 of the line that reads everything until the line closes.
class Peer {
 public:
  Peer() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), len);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::string value = "connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    setenv("ZARN_COM1", value.c_str(), 1);
    fossil::ResetForTest();
    fossil::OpenPort(0);
    fd_ = accept(listener, nullptr, nullptr);
    close(listener);
    reader_ = std::thread([this] {
      char buffer[65536];
      while (read(fd_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~Peer() {
    fossil::ResetForTest();  // closes the line: the reader sees the end
    reader_.join();
    close(fd_);
  }

 private:
  int fd_ = -1;
  std::thread reader_;
};

void Screen(benchmark::State& state, bool statusEachByte) {
  Peer peer;
  uint64_t writes = 0;
  for (auto _ : state) {
    uint64_t before = fossil::WriteCallsForTest();
    for (int i = 0; i < kScreenBytes; ++i) {
      if (statusEachByte) benchmark::DoNotOptimize(fossil::ExchangeAndRequestStatus(0));
      fossil::Transmit(0, static_cast<uint8_t>(i * 7));
    }
    fossil::FlushAll();
    writes += fossil::WriteCallsForTest() - before;
  }
  state.counters["writes_per_10KB"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreenBytes);
}

void BM_LineTransmit10KB(benchmark::State& state) {
  Screen(state, false);
}
void BM_LineStatusAndTransmit10KB(benchmark::State& state) {
  Screen(state, true);
}

BENCHMARK(BM_LineTransmit10KB);
BENCHMARK(BM_LineStatusAndTransmit10KB);

}  // namespace

BENCHMARK_MAIN();
