#include "attach/door_status.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

namespace status = attach::status;
using status::Place;

TEST(DoorStatus, EachPlaceWithItsNameAndOnlyNewsCounts) {
  status::ResetForTest();
  const struct {
    Place place;
    const char* board;
    const char* name;
  } steps[] = {
      {Place::kWaiting, "", "waiting"},
      {Place::kMenu, "", "menu"},
      {Place::kAdvert, "Nite Owl", "advert"},
      {Place::kPrompt, "Nite Owl", "prompt"},
      {Place::kMenu, "", "menu"},
      {Place::kChat, "", "chat"},
      {Place::kShell, "", "shell"},
  };
  for (const auto& step : steps) {
    const uint64_t before = status::Changes();
    status::SetPlace(step.place, step.board);
    EXPECT_EQ(status::Changes(), before + 1) << step.name;
    status::SetPlace(step.place, step.board);
    EXPECT_EQ(status::Changes(), before + 1) << step.name;
    status::Status back;
    ASSERT_TRUE(status::Decode(status::Encode(status::Current()), &back));
    EXPECT_EQ(status::PlaceName(back.place), step.name);
    EXPECT_EQ(back.board, step.board);
  }
}

TEST(DoorStatus, ChatAndShellGoBackWhereTheCallerWas) {
  status::ResetForTest();
  status::SetPlace(Place::kAdvert, "Nite Owl");
  {
    status::PlaceScope shell(Place::kShell);
    EXPECT_EQ(status::Current().place, Place::kShell);
    EXPECT_EQ(status::Current().board, "");
  }
  EXPECT_EQ(status::Current().place, Place::kAdvert);
  EXPECT_EQ(status::Current().board, "Nite Owl");
}

TEST(DoorStatus, TheCallersKeysCountOncePerSecond) {
  status::ResetForTest();
  status::CallerKey();
  const uint64_t after = status::Changes();
  EXPECT_NE(status::Current().lastKey, 0);
  // Keys within the same second are no news (at most one more when the second turned).
  for (int i = 0; i < 100; ++i) status::CallerKey();
  EXPECT_LE(status::Changes(), after + 1);
}

}  // namespace
