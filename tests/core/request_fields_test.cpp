/*
 * Checks how request fields turn JSON into numbers: intField truncates toward zero and clamps to
 * the int range, and takes the fallback for infinities, strings, booleans and null; numberField
 * and floatField accept only numbers, and isFiniteNumber rejects infinity and strings.
 */
#include "core/request_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace lm {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(RequestFields, IntFieldTruncatesSaturatesAndFallsBack) {
  struct Case {
    Json value;
    int expected;
  };
  // -2147483647 - 1 spells INT_MIN, the value that -1e12 clamps to.
  const Case cases[] = {
      {Json(12.9), 12},         {Json(-12.9), -12},      {Json(1e12), 2147483647}, {Json(-1e12), -2147483647 - 1},
      {Json(kInfinity), -5},    {Json(-kInfinity), -5},  {Json("3"), -5},          {Json(true), -5},
      {Json(), -5},
  };
  for (const Case& c : cases) EXPECT_EQ(intField(c.value, -5), c.expected) << c.value.dump();
}

TEST(RequestFields, NumberFieldsTakeOnlyNumbers) {
  EXPECT_EQ(numberField(Json(44100.5), 1), 44100.5);
  EXPECT_EQ(numberField(Json("44100"), 1), 1);
  EXPECT_EQ(floatField(Json(0.25), 1), 0.25f);
  EXPECT_EQ(floatField(Json(), 1), 1.0f);
  EXPECT_TRUE(isFiniteNumber(Json(-1e300)));
  EXPECT_FALSE(isFiniteNumber(Json(kInfinity)));
  EXPECT_FALSE(isFiniteNumber(Json("1")));
}

}  // namespace
}  // namespace lm
