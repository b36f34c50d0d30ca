/*
 * Checks a value held behind a lock: reads, writes and callbacks work until a callback throws,
 * after which the value stays closed to all three.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>


namespace quillo {
namespace {

TEST(Guarded, ReadsAndWritesWhileHealthy) {
  Guarded<int> value(4);
  EXPECT_EQ(value.read(), 4);
  EXPECT_TRUE(value.write(7));
  EXPECT_EQ(value.with([](int& v) { return v * 2; }), 14);
  EXPECT_FALSE(value.broken());
}

TEST(Guarded, HolderThatThrowsBreaksTheLockForGood) {
  Guarded<std::string> value("kept");
  EXPECT_THROW(value.with([](std::string& v) {
    v = "half written";
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  EXPECT_TRUE(value.broken());
  EXPECT_EQ(value.read(), std::nullopt);
  EXPECT_FALSE(value.write("new"));
  // The flag tells a callback that was refused from one that ran and had its result dropped.
  bool ran = false;
  EXPECT_FALSE(value.with([&](std::string&) { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillo
