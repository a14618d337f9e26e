#include "platform/foundation/value.h"

#include <gtest/gtest.h>

using platform::Dictionary;
using platform::Value;

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
  Dictionary d{{"b", 1}, {"a", 2}, {"c", 3}};
  d.set("a", "two");
  EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), d.keys());
  EXPECT_EQ("two", d.get("a").asString());
  EXPECT_TRUE(d.remove("b"));
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), d.keys());
  EXPECT_EQ(3, d.get("c").asInt());
  EXPECT_TRUE(d.get("missing").isNull());
}

TEST(Value, DictionaryFromEntriesMatchesSettingEachInTurn) {
  // Small (searched in order) and large (indexed) dictionaries, with and
  // without repeated keys.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a", "b", "c"},
      {"a", "b", "a", "c", "b"},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11"},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k3", "k9", "k0"},
  };
  for (const auto& keys : cases) {
    std::vector<Dictionary::Entry> entries;
    Dictionary expected;
    for (size_t i = 0; i < keys.size(); ++i) {
      entries.emplace_back(keys[i], static_cast<int>(i));
      expected.set(keys[i], static_cast<int>(i));
    }
    const Dictionary d = Dictionary::fromEntries(std::move(entries));
    EXPECT_EQ(expected.keys(), d.keys());
    for (const auto& [k, v] : expected) {
      ASSERT_NE(nullptr, d.find(k)) << k;
      EXPECT_EQ(v.asInt(), d.find(k)->asInt()) << k;
    }
  }
}

TEST(Value, NumbersKeepTheirKindAndConvert) {
  EXPECT_TRUE(Value(7u).isUnsigned());
  EXPECT_FALSE(Value(7).isUnsigned());
  EXPECT_TRUE(Value(1.5f).isFloat());
  EXPECT_EQ(UINT64_MAX, Value(UINT64_MAX).asUInt());
  EXPECT_EQ(3, Value(3.9).asInt());
  EXPECT_EQ(Value(2), Value(2.0));
  EXPECT_FALSE(Value(UINT64_MAX) == Value(-1));
  EXPECT_EQ(42, Value("x").asInt(42));
}

TEST(Value, CopiesAreIndependent) {
  Value a(platform::Array{1, 2});
  Value b = a;
  b.mutableArray().push_back(3);
  EXPECT_EQ(2u, a.count());
  EXPECT_EQ(3u, b.count());
  Value d(Dictionary{{"k", Value(Dictionary{{"n", 1}})}});
  EXPECT_EQ(1, d["k"]["n"].asInt());
  EXPECT_TRUE(d["k"]["missing"][3].isNull());
}
