#include "platform/foundation/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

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

TEST(Value, DictionaryFromKeysAndValuesMatchesSettingEachInTurn) {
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
    std::vector<std::string> names = keys;
    std::vector<platform::Value> values;
    Dictionary expected;
    for (size_t i = 0; i < keys.size(); ++i) {
      values.emplace_back(static_cast<int>(i));
      expected.set(keys[i], static_cast<int>(i));
    }
    const Dictionary d = Dictionary::fromKeysAndValues(names.data(), values.data(), keys.size());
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

TEST(Value, DictionaryCopiesAreIndependent) {
  Value a(Dictionary{{"k", 1}, {"n", Value(Dictionary{{"deep", 2}})}});
  Value b = a;
  b.mutableDictionary().set("k", 5);
  b.mutableDictionary().set("extra", true);
  EXPECT_EQ(1, a["k"].asInt());
  EXPECT_EQ(2u, a.count());
  EXPECT_EQ(5, b["k"].asInt());
  EXPECT_EQ(3u, b.count());

  // A dictionary taken out of a value, or copied, is its own.
  Dictionary taken = a.dictionary();
  taken.set("k", 9);
  Dictionary copy = taken;
  copy.remove("n");
  EXPECT_EQ(1, a["k"].asInt());
  EXPECT_EQ(9, taken.get("k").asInt());
  EXPECT_EQ(2u, taken.size());
  EXPECT_EQ(1u, copy.size());

  // A value copied while shared, then changed through a found slot.
  Value c = a;
  Value* slot = c.mutableDictionary().find("k");
  ASSERT_NE(nullptr, slot);
  *slot = "changed";
  EXPECT_EQ(1, a["k"].asInt());
  EXPECT_EQ("changed", c["k"].asString());
  EXPECT_FALSE(a == c);
}

TEST(Value, LargeDictionariesKeepOrderThroughGrowthRemovalAndCopies) {
  // Odd keys are too long to be held in place.
  auto keyOf = [](int i) { return "key-number-" + std::to_string(i) + (i % 2 ? std::string(20, 'x') : ""); };
  Dictionary d;
  std::vector<std::string> order;
  for (int i = 0; i < 40; ++i) {
    d.set(keyOf(i), i);
    order.push_back(keyOf(i));
  }
  d.set(keyOf(3), "again");  // replaced in place
  for (int i : {0, 17, 39, 5}) {
    EXPECT_TRUE(d.remove(keyOf(i)));
    order.erase(std::find(order.begin(), order.end(), keyOf(i)));
  }
  EXPECT_FALSE(d.remove("absent"));
  EXPECT_EQ(order, d.keys());
  EXPECT_EQ("again", d.get(order[2]).asString());
  const Dictionary copy = d;
  EXPECT_EQ(d, copy);
  for (const auto& k : order) ASSERT_TRUE(copy.contains(k)) << k;
  // Back under the indexed size, then cleared and reused.
  while (d.size() > 3) d.remove(d.keys().back());
  EXPECT_TRUE(d.contains(order[0]));
  EXPECT_FALSE(d.contains(order[10]));
  d.clear();
  EXPECT_TRUE(d.empty());
  d.set("fresh", 1);
  EXPECT_EQ(1, d.get("fresh").asInt());
  EXPECT_EQ(36u, copy.size());
}

TEST(Value, BuilderMatchesSettingEachInTurn) {
  // Room guessed too small, about right and far too large; repeated keys in
  // small and indexed dictionaries.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a", "b", "c"},
      {"a", "b", "a", "c", "b"},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k3", "k9", "k0"},
  };
  for (size_t room : {0u, 4u, 100u}) {
    for (const auto& keys : cases) {
      Dictionary::Builder builder(room);
      Dictionary expected;
      for (size_t i = 0; i < keys.size(); ++i) {
        builder.add(keys[i]) = static_cast<int>(i);
        expected.set(keys[i], static_cast<int>(i));
      }
      if (!keys.empty()) {
        // The first entry, even when its key comes again later.
        builder.valueAt(0) = "first";
        if (std::count(keys.begin(), keys.end(), keys[0]) == 1) expected.set(keys[0], "first");
      }
      Dictionary d = builder.finish();
      EXPECT_EQ(expected.keys(), d.keys()) << room;
      EXPECT_EQ(expected, d) << room;
      // Still usable as any other dictionary.
      d.set("added", true);
      EXPECT_TRUE(d.get("added").asBool());
      EXPECT_EQ(expected.size() + 1, d.size());
    }
  }
}

// Values holding one dictionary are copied and changed on several threads at
// once: each sees its own changes only, and the shared one stays whole.
TEST(Value, SharedDictionariesAcrossThreads) {
  const Value shared(Dictionary{{"n", 0}, {"list", Value(platform::Array{1, 2, 3})}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; ++i) {
        Value mine = shared;
        Value again = mine;
        mine.mutableDictionary().set("n", t * 10000 + i);
        EXPECT_EQ(t * 10000 + i, mine["n"].asInt());
        EXPECT_EQ(0, again["n"].asInt());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, shared["n"].asInt());
  EXPECT_EQ(3u, shared["list"].count());
}

// Dictionaries built in bulk are cut side by side from shared blocks. Those
// kept must stay whole while their neighbours go, after the thread that built
// them has ended, and through changes that move them out.
TEST(Value, BulkBuiltDictionariesOutliveTheirNeighboursAndTheirThread) {
  std::vector<Value> built;
  std::thread reader([&built] {
    for (int i = 0; i < 3000; ++i) {
      // Sizes from tiny to past what is worth packing.
      const int n = i % 40;
      Dictionary::Builder builder(i % 3 ? n : 0);
      for (int k = 0; k < n; ++k) builder.add("key" + std::to_string(k)) = i * 100 + k;
      built.emplace_back(builder.finish());
    }
  });
  reader.join();

  // Keep one in seven; the rest go on several threads at once.
  std::vector<Value> kept;
  std::vector<std::vector<Value>> dropped(4);
  for (size_t i = 0; i < built.size(); ++i) (i % 7 ? dropped[i % 4] : kept).push_back(std::move(built[i]));
  built.clear();
  std::vector<std::thread> droppers;
  for (auto& batch : dropped) droppers.emplace_back([&batch] { batch.clear(); });
  for (auto& th : droppers) th.join();

  for (size_t j = 0; j < kept.size(); ++j) {
    const int i = static_cast<int>(j * 7), n = i % 40;
    ASSERT_EQ(static_cast<size_t>(n), kept[j].count()) << i;
    for (int k = 0; k < n; ++k) ASSERT_EQ(i * 100 + k, kept[j]["key" + std::to_string(k)].asInt()) << i;
    // Growing moves the entries to a block of their own.
    for (int k = n; k < n + 30; ++k) kept[j].mutableDictionary().set("key" + std::to_string(k), i * 100 + k);
    EXPECT_EQ(i * 100 + n + 29, kept[j]["key" + std::to_string(n + 29)].asInt()) << i;
  }
}

// Arrays a reader makes share the same blocks: one kept must stay whole, and
// a change to a copy of it must not reach the original.
TEST(Value, PackedArraysOutliveTheirNeighboursAndTheirThread) {
  std::vector<Value> built;
  std::thread reader([&built] {
    for (int i = 0; i < 5000; ++i) {
      platform::Array items;
      for (int k = 0; k < i % 9; ++k) items.emplace_back(i * 10 + k);
      built.push_back(i % 2 ? Value::packedArray(std::move(items)) : Value(Dictionary{{"n", i}}));
    }
  });
  reader.join();
  std::vector<Value> kept;
  for (size_t i = 1; i < built.size(); i += 22) kept.push_back(std::move(built[i]));
  std::thread dropper([&built] { built.clear(); });
  dropper.join();

  for (size_t j = 0; j < kept.size(); ++j) {
    const int i = static_cast<int>(1 + j * 22);
    ASSERT_TRUE(kept[j].isArray()) << i;
    ASSERT_EQ(static_cast<size_t>(i % 9), kept[j].count()) << i;
    for (int k = 0; k < i % 9; ++k) ASSERT_EQ(i * 10 + k, kept[j][static_cast<size_t>(k)].asInt()) << i;
    Value copy = kept[j];
    copy.mutableArray().emplace_back("more");
    EXPECT_EQ(static_cast<size_t>(i % 9), kept[j].count()) << i;
    EXPECT_EQ(static_cast<size_t>(i % 9 + 1), copy.count()) << i;
  }
}
