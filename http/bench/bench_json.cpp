// Parse and write speed of our JSON library beside RapidJSON and
// nlohmann::json on three generated documents. One line per library and
// document: "json <library> <document> parse_mb_s: X write_mb_s: Y".
// With --quick each is timed once, only to show that every step completes.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "http/GH_JsonParser.h"
#include "http/GH_JsonWriter.h"

namespace {

std::string objectHeavy(std::mt19937& rng) {
  std::string s = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i) s += ",";
    s += "{\"id\":" + std::to_string(rng() % 1000000) + ",\"name\":\"player" + std::to_string(i) +
         "\",\"active\":" + (rng() % 2 ? "true" : "false") + ",\"score\":" + std::to_string(rng() % 300) +
         ",\"tags\":[\"a\",\"bb\"],\"meta\":{\"lane\":" + std::to_string(rng() % 40) +
         ",\"team\":null,\"city\":\"Springfield\"}}";
  }
  return s + "]";
}

std::string numberHeavy(std::mt19937& rng) {
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::string s = "[";
  char buf[64];
  for (int i = 0; i < 20000; ++i) {
    s += i ? ",[" : "[";
    for (int k = 0; k < 10; ++k) {
      if (k) s += ",";
      if (k % 3 == 0)
        snprintf(buf, sizeof buf, "%d", static_cast<int>(rng() % 2000000) - 1000000);
      else
        snprintf(buf, sizeof buf, "%.6f", real(rng));
      s += buf;
    }
    s += "]";
  }
  return s + "]";
}

std::string stringHeavy(std::mt19937& rng) {
  static const char* words[] = {"bowling", "strike", "spare", "gutter", "lane", "pins", "caf\xC3\xA9", "tab\\t",
                                "quote\\\"", "\\u00e9t\\u00e9", "frame", "turkey"};
  std::string s = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i) s += ",";
    s += "\"";
    const int n = 5 + static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) {
      if (k) s += " ";
      s += words[rng() % 12];
    }
    s += "\"";
  }
  return s + "]";
}

int runs = 7;

// Best of several runs, in MB/s of the document's size.
double rate(size_t bytes, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return static_cast<double>(bytes) / 1e6 / best;
}

volatile size_t sink;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--quick") runs = 1;
  std::mt19937 rng(42);
  struct Doc {
    const char* name;
    std::string text;
  } docs[] = {{"objects", objectHeavy(rng)}, {"numbers", numberHeavy(rng)}, {"strings", stringHeavy(rng)}};

  for (const Doc& doc : docs) {
    {
      GH_JsonParser parser;
      auto value = parser.objectWithString(doc.text);
      if (!value) {
        fprintf(stderr, "ours failed on %s: %s\n", doc.name, parser.error().c_str());
        return 1;
      }
      double p = rate(doc.text.size(), [&] { sink = parser.objectWithString(doc.text)->count(); });
      GH_JsonWriter writer;
      double w = rate(doc.text.size(), [&] { sink = writer.stringWithObject(*value)->size(); });
      printf("json ours %s parse_mb_s: %.1f write_mb_s: %.1f\n", doc.name, p, w);
    }
    {
      rapidjson::Document d;
      double p = rate(doc.text.size(), [&] {
        rapidjson::Document x;
        x.Parse(doc.text.c_str(), doc.text.size());
        sink = x.Size();
      });
      d.Parse(doc.text.c_str(), doc.text.size());
      double w = rate(doc.text.size(), [&] {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
        d.Accept(writer);
        sink = buf.GetSize();
      });
      printf("json rapidjson %s parse_mb_s: %.1f write_mb_s: %.1f\n", doc.name, p, w);
    }
    {
      double p = rate(doc.text.size(), [&] { sink = nlohmann::json::parse(doc.text).size(); });
      auto j = nlohmann::json::parse(doc.text);
      double w = rate(doc.text.size(), [&] { sink = j.dump().size(); });
      printf("json nlohmann %s parse_mb_s: %.1f write_mb_s: %.1f\n", doc.name, p, w);
    }
    fflush(stdout);
  }
  return 0;
}
