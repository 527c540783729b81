// What a door that serves its local screen on a socket (ZARN_LOCAL=socket:PATH) and the
// attach client zarnad-sysop say to each other. The socket is a Unix-domain SOCK_SEQPACKET
// one: every message is one packet, its first byte the kind.
//
// The door greets every connection of its own user with kHello and waits for what the
// client wants. kAttach takes the sysop's seat: the door answers kWelcome and sends kScreen
// updates from then on (the first one whole), or kRefused while another sysop has the seat.
// kWatch leaves the seat alone: the door answers with its status (see status.h) and sends
// it again at every change, until the client closes. The attached client sends its keys as
// kKeys, already decoded. For a child program on
// the sysop's terminal the door sends kLend; the client leaves its terminal to the child
// and answers kTerminal with the descriptor of a pseudo terminal that it passes to and
// from its own (see terminal_relay.h; its own terminal when there is no pseudo terminal), or
// kNoTerminal, and takes the terminal again at the kBack that ends every kLend. A client
// the door will not serve gets kRefused and the end of the connection. Detaching is closing
// the connection.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace attach {

constexpr uint8_t kVersion = 2;

// The door's messages.
constexpr char kHello = 'H';    // then kVersion
constexpr char kWelcome = 'W';  // then kVersion
constexpr char kRefused = 'R';  // then the reason, plain text
constexpr char kScreen = 'S';   // see screen_message.h
constexpr char kLend = 'L';
constexpr char kBack = 'B';
constexpr char kStatus = 'I';  // see status.h
// The client's messages.
constexpr char kAttach = 'A';
constexpr char kWatch = 'Q';
constexpr char kKeys = 'K';      // then pairs of ASCII code and scan code
constexpr char kTerminal = 'T';  // with the child's terminal's descriptor
constexpr char kNoTerminal = 'N';

// The largest message (a whole 80x50 screen is 8,058 bytes).
constexpr size_t kMaxMessage = 16384;

// Sends one message, with a descriptor when fd >= 0; never blocks, never raises SIGPIPE.
// False when it did not go: errno EAGAIN when the peer is slow, another when it is gone.
bool Send(int socket, std::string_view message, int fd = -1);
// Receives one message without blocking: 1 with a message in *message (*fd the descriptor
// that came with it, or -1; descriptors come close-on-exec), 0 at the end of the
// connection, -1 when nothing is waiting (errno EAGAIN) or on an error.
int Receive(int socket, std::string* message, int* fd);
// The user id of the process at the other end, from the kernel.
bool PeerUser(int socket, uid_t* uid);

// On the client: connects to the door's socket at path; -1 with the reason in *error.
int Connect(const std::string& path, std::string* error);
// On the client: waits until a message has come or ms have passed (-1: no limit).
bool WaitForMessage(int socket, int ms);
// On the client, right after Connect: the door's kHello of this version within ms. False
// with the reason in *error (no answer, refused, another protocol or version).
bool Greeted(int socket, int ms, std::string* error);

}  // namespace attach
