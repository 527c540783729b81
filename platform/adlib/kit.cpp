/*
 * Joins one card to one song: the card's ticks drive the song, while callers start, stop, fade and
 * read it. The card is chosen on first use and the song is built on that card's chip, so replacing
 * the card means dropping the song first. Ticks can arrive on another thread, so the entry points
 * hold them while they work on the song.
 */
#include "platform/adlib/kit.h"

#include <algorithm>
#include <cstring>

#include "platform/adlib/card.h"
#include "platform/adlib/song.h"
#include "platform/adlib/ticks.h"
#include "platform/pc/pc.h"

namespace adlib {
namespace {

// The kit's state; every part of it is touched only with the ticks held.
std::unique_ptr<Card> card;
std::unique_ptr<Song> song;
bool playing = false;

void CloseAtExit() {
  // The sound device's thread may be waiting for the ticks: let it finish first.
  ReleaseTicks();
  if (card != nullptr) card->Close();
}

Card& TheCard() {
  if (card == nullptr) {
    card = OpenCard();
    pc::AddExitHook(CloseAtExit);
  }
  return *card;
}

void Tick() {
  if (playing && song != nullptr) song->Tick();
}

void StopPlaying() {
  if (!playing) return;
  // card is set here, since playing turns true only after TheCard has chosen one.
  card->StopTicks();
  playing = false;
}

}  // namespace

std::optional<uint16_t> Detect() {
  TickSection held;
  if (!TheCard().Answers()) return std::nullopt;
  return kAdlibPort;
}

void Start(const uint8_t* module, size_t size) {
  TickSection held;
  Card& chosen = TheCard();
  // Load resets the song in place, so the old tune stops first; if the load fails, playing stays
  // false.
  StopPlaying();
  if (song == nullptr) song = std::make_unique<Song>(chosen.Chip());
  if (!song->Load(module, size)) return;
  chosen.StartTicks(Tick);
  playing = true;
}

void Stop() {
  TickSection held;
  StopPlaying();
  if (song != nullptr) song->Silence();
}

void Fade() {
  TickSection held;
  if (playing) song->StartFade();
}

void Status(uint8_t* block) {
  TickSection held;
  std::memset(block, 0, kStatusBytes);
  if (song == nullptr) {
    std::fill(block + kStatusLevels, block + kStatusLevels + kChannels, kSilent);
    return;
  }
  std::copy(song->Levels().begin(), song->Levels().end(), block + kStatusLevels);
}

bool Playing() {
  TickSection held;
  return playing;
}

void UseCardForTest(std::unique_ptr<Card> replacement) {
  {
    TickSection held;
    StopPlaying();
    song.reset();
  }
  // Done after the hold ends: closing waits for a sound callback, which may itself be waiting for
  // the ticks.
  if (card != nullptr) card->Close();
  card = std::move(replacement);
  if (card != nullptr) pc::AddExitHook(CloseAtExit);
}

}  // namespace adlib
