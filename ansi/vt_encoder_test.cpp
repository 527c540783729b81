#include "ansi/vt_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

// Writes control glyphs as <hex> so that a row shows which bytes were glyphs.
class RecordingSink final : public ansi::VtSink {
 public:
  void Bytes(std::string_view bytes) override { out += bytes; }
  void Glyph(uint8_t code) override {
    char text[8];
    std::snprintf(text, sizeof text, "<%02X>", code);
    out += text;
  }
  std::string out;
};

struct EncoderCase {
  const char* what;
  std::string in;
  std::string out;  // what the terminal gets, after the colours of the first glyph
  bool ice = false;
};

void PrintTo(const EncoderCase& c, std::ostream* os) {
  *os << c.what;
}

class VtEncoderTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(VtEncoderTest, DriverCallsBecomeVtSequences) {
  const EncoderCase& c = GetParam();
  console::InitConsole();
  console::ClearScreen();
  ansi::AnsiDriver driver;
  RecordingSink sink;
  ansi::VtEncoder encoder(ansi::ConsoleScreen(), sink);
  encoder.SetIceColours(c.ice);
  driver.Write(c.in, encoder);
  encoder.Flush();
  EXPECT_EQ(sink.out, c.out);
}

const std::string E = "\x1B";
const std::string kGrey = E + "[0;37;40m";

INSTANTIATE_TEST_SUITE_P(
    Cases, VtEncoderTest,
    ::testing::Values(
        EncoderCase{"Text", "ab\r\nc", kGrey + "ab\r\nc"},
        EncoderCase{"LastColumnWrapsAtOnce", std::string(80, '#') + "\r\nX",
                    kGrey + std::string(80, '#') + "\r\n\r\nX"},
        EncoderCase{"ClearHomes", "ab" + E + "[2Jc", kGrey + "ab\x1B[2J\x1B[Hc"},
        EncoderCase{"OnlyClearTwoActs", "a" + E + "[1J" + E + "[J", kGrey + "a"},
        EncoderCase{"SaveAndRestoreArePositions", "ab" + E + "[s" + E + "[5;5Hc" + E + "[ud",
                    kGrey + "ab\x1B[5;5Hc\x1B[1;3Hd"},
        EncoderCase{"ControlCodesShowTheirGlyph", "a\x10\x1A\x7F", kGrey + "a<10><1A><7F>"},
        EncoderCase{"UnknownFinalShown", E + "[5x", kGrey + "x"},
        EncoderCase{"EscapeByteDropped", E + "Dy", kGrey + "Dy"},
        EncoderCase{"SgrByTheDriversTable", E + "[1;33;44mA" + E + "[4mB" + E + "[7mC",
                    E + "[0;93;44mA" + E + "[0;94;44mB" + E + "[0;5;34;44mC"},
        EncoderCase{"Blink", E + "[5;31mA", E + "[0;5;31;40mA"},
        EncoderCase{"IceBlinkIsBrightBackground", E + "[5;31mA", E + "[0;31;100mA", true},
        EncoderCase{"UpWrapsToTheLastRow", E + "[AX", E + "[25;1H" + kGrey + "X"},
        EncoderCase{"PositionOutsideIgnored", E + "[10;90HX", E + "[1;1H" + kGrey + "X"},
        EncoderCase{"Tab", "a\tb", kGrey + "a\x1B[1;9Hb"},
        EncoderCase{"Backspace", "ab\b", kGrey + "ab\b \b"},
        EncoderCase{
            "InsertAndDeleteLines", "a" + E + "[2L" + E + "[1M",
            kGrey + "a" + E + "[L" + E + "[1;2H" + E + "[L" + E + "[1;2H" + E + "[M" + E + "[1;2H"},
        EncoderCase{"ClearToEnd", E + "[K" + E + "[1K", kGrey + E + "[K"},
        EncoderCase{"TextMode", "a" + E + "[=3hb",
                    kGrey + "a" + E + "[0m" + E + "[2J" + E + "[H" + kGrey + "b"},
        EncoderCase{"ScrollFillsInTheAttribute", E + "[25;1H" + E + "[44m\n",
                    E + "[25;1H" + E + "[0;37;44m\n"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
