// The five continue prompts after an advert: each draws the prompt text on the caller's
// bottom row through the dual output (so the caller sees the same animation as the local
// screen) and animates it until Enter arrives from either side. Each takes its anchor from
// the local cursor; other keys are taken and ignored.
#pragma once

#include <cstdint>
#include <string_view>

namespace door {

// The prompt: 40 capital letters asking for Enter.
extern const char kContinueText[];

// n units of 480 horizontal blanking intervals (about 15 ms each), slept with the
// caller's output flushed first.
void WaitRetraces(uint16_t n);

// Style 1: a six-character highlight runs over the text and back.
void PromptSweep(std::string_view text, uint8_t base, uint8_t outer, uint8_t middle,
                 uint8_t centre);
// Style 2: a dot bounces inside a bracket pair on each side; the left pair starts four
// columns left of the anchor.
void PromptBrackets(std::string_view text, uint8_t textColour, uint8_t bracket, uint8_t dot);
// Style 3: a three-character spinner on each side; the text starts one column left of the
// anchor.
void PromptSpinners(std::string_view text, uint8_t textColour, uint8_t outer, uint8_t middle,
                    uint8_t inner);
// Style 4: the letters flash in one by one, then out one by one.
void PromptFlicker(std::string_view text, uint8_t rest, uint8_t flash, uint8_t glow);
// Style 5: two line ends close over the text and open again; hides the local cursor while
// it runs and shows it at the end.
void PromptZipper(std::string_view text, uint8_t line, uint8_t textColour);

// A style from 1 to 5, evenly spread over seeds.
uint8_t PickPromptStyle(uint32_t seed);
// The style with the door's colours and kContinueText.
void RunContinuePrompt(uint8_t style);

}  // namespace door
