/*
 * Tests TallySession's report envelope and device-identity helpers on AnalyticsFixture, which
 * supplies the controllable clock_ and parse(), a decoder from envelope bytes to a report struct.
 * Most tests build an envelope with dataForSessions, decode it and compare fields, so they check
 * writer and decoder agreement rather than raw offsets. Other tests cover the install identifier
 * kept on a named pasteboard, memory and clock conversion, store metadata read from beside the
 * bundle, and TallyUtil number parsing. The memory test restores the shared device with reset(),
 * and the metadata test removes its file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "analytics/TallyProtocolData.h"
#include "analytics/tests/analytics_fixture.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/strings.h"

using analytics_test::AnalyticsFixture;
using platform::Data;

namespace {

class ReportTest : public AnalyticsFixture {
 protected:
  // Uses a fixed API key so tests can compare report.apiKey against it.
  std::shared_ptr<TallySession> startCurrent() {
    auto s = TallySession::createActiveTallySession("QK2GY7RIBP7KDW9JEH4D");
    return s;
  }
};

// With no sessions the envelope is only the head, device data, a two-byte session count and a
// trailing CRC-32. The checksum covers every byte before its own four and is written big-endian.
TEST_F(ReportTest, EmptyEnvelopeHasItsFixedHeadCountAndChecksum) {
  const Data d = TallySession::dataForSessions({}, false, false, false, false);
  ASSERT_GT(d.size(), 10u);
  EXPECT_EQ((Data{0x00, 0x16, 0x00, 0x00}), Data(d.begin(), d.begin() + 4));
  // The session count 0 sits just before the four checksum bytes.
  EXPECT_EQ((Data{0, 0}), Data(d.end() - 6, d.end() - 4));
  const uint32_t crc = platform::crypto::crc32(d.data(), d.size() - 4);
  EXPECT_EQ((Data{static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                  static_cast<uint8_t>(crc)}),
            Data(d.end() - 4, d.end()));
  auto report = parse(d);
  // The expected device properties include a 320x480 screen.
  EXPECT_EQ(2, report.deviceFamily);
  EXPECT_EQ(78, report.agentVersion);
  EXPECT_TRUE(report.sessions.empty());
  const platform::Device& device = platform::Device::shared();
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"device.model.1", TallySession::devicePlatform()},
                                                              {"device.os.version", device.systemVersion()},
                                                              {"scr.width", "320"},
                                                              {"scr.height", "480"}}),
            report.deviceProperties);
}

// Bytes 2..7 of the envelope are three ushorts. The first is always 3. The second is 1 for appRing
// alone, 3 with video too and 5 with all four flags. The last is 1 in exactly the cases where
// appDeck is set.
TEST_F(ReportTest, AdRequestBlockNamesWhatMayComeBack) {
  struct Case {
    bool appRing, video, appDeck, reEngage;
    Data block;
  } cases[] = {
      {false, false, true, false, {0, 3, 0, 0, 0, 1}},
      {true, true, true, true, {0, 3, 0, 5, 0, 1}},
      {true, true, false, false, {0, 3, 0, 3, 0, 0}},
      {true, false, false, false, {0, 3, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    const Data d = TallySession::dataForSessions({}, c.appRing, c.video, c.appDeck, c.reEngage);
    EXPECT_EQ(c.block, Data(d.begin() + 2, d.begin() + 8));
    // Each flag combination must still decode.
    parse(d);
  }
}

TEST_F(ReportTest, SessionRecordsReadBackFieldByField) {
  // Moves the clock before the session starts, so the start time is not zero.
  clock_->advance(0.25);
  auto s = startCurrent();
  s->setUserID("player-7");
  s->setGender("m");
  s->setAge(30);
  s->setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(52.123987, -0.0019, 10.0f, -20.0f);
  platform::Dictionary params{{"lane", platform::Value(3)}, {"mode", platform::Value("classic")}};
  s->recordEventWithParametersTimed("PLAY_CLASSIC", params, true);
  clock_->advance(1.5);
  s->endTimedEventWithParameters("PLAY_CLASSIC", std::nullopt);
  s->recordEventWithParameters("PLAY_CLASSIC", std::nullopt);
  s->recordErrorMessageExceptionString("E1", "message", std::nullopt);

  // A finished record first, then the live session: both, in array order.
  auto earlier = std::make_shared<TallySession>("K", "0.9");
  earlier->endSessionAndSend(false, false);
  const Data finished = *earlier->data();
  auto report = parse(TallySession::dataForSessions({finished, s}, false, false, false, false));

  EXPECT_EQ("QK2GY7RIBP7KDW9JEH4D", report.apiKey);
  // The current session start is reported in whole milliseconds.
  EXPECT_EQ(static_cast<int64_t>(s->startTime().secondsSince1970 * 1000), report.currentSessionStart);
  ASSERT_EQ(2u, report.sessions.size());
  EXPECT_EQ("0.9", report.sessions[0].appVersion);
  EXPECT_EQ(0, report.sessions[0].length);

  const auto& r = report.sessions[1];
  EXPECT_EQ(-1, r.length);  // still running
  EXPECT_EQ("player-7", r.userID);
  // The text gender "m" is read back as 1, and age 30 only has to produce some birth date.
  EXPECT_EQ(1, r.gender);
  EXPECT_TRUE(r.birthDate);
  // Coordinates come back cut to three decimals toward zero: 52.123987 gives 52.123 and -0.0019
  // gives -0.001. The accuracies 10 and -20 are read back as 15.
  EXPECT_DOUBLE_EQ(52.123, r.latitude);
  EXPECT_DOUBLE_EQ(-0.001, r.longitude);
  EXPECT_FLOAT_EQ(15.0f, r.accuracy);
  ASSERT_EQ(1u, r.eventCounts.size());
  // The timed and the plain PLAY_CLASSIC events fold into one count of 2.
  EXPECT_EQ((std::pair<std::string, int32_t>{"PLAY_CLASSIC", 2}), r.eventCounts[0]);
  ASSERT_EQ(2u, r.events.size());
  // The timed event starts at offset 0 and is ended 1.5 s later, so its duration is 1500 ms. The
  // plain event is logged at that moment, so its offset is 1500 ms.
  EXPECT_EQ(1500, r.events[0].duration);
  EXPECT_EQ(0, r.events[0].startOffset);
  EXPECT_EQ(1500, r.events[1].startOffset);
  EXPECT_EQ(0, r.events[1].duration);  // not timed
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"lane", "3"}, {"mode", "classic"}}),
            r.events[0].parameters);
  EXPECT_TRUE(r.eventLogComplete);
  EXPECT_EQ(1, r.totalErrorCount);
  ASSERT_EQ(1u, r.errors.size());
  EXPECT_EQ("E1", r.errors[0].errorId);
  // A missing exception string comes back as an empty detail.
  EXPECT_EQ("", r.errors[0].detail);
}

// Both the session length and the event duration must keep the full 64-bit millisecond count.
TEST_F(ReportTest, LongSessionsDoNotWrapAndBigCountsAreCapped) {
  auto s = startCurrent();
  s->recordEventWithParametersTimed("LONG", std::nullopt, true);
  clock_->advance(30.0 * 86400);  // 30 days: past 2^31 ms
  s->endTimedEventWithParameters("LONG", std::nullopt);
  s->endSessionAndSend(false, false);
  const int64_t thirtyDays = int64_t{30} * 86400 * 1000;
  auto report = parse(TallySession::dataForSessions({s}, false, false, false, false));
  ASSERT_EQ(1u, report.sessions.size());
  EXPECT_EQ(thirtyDays, report.sessions[0].length);
  EXPECT_EQ(thirtyDays, report.sessions[0].events.at(0).duration);

  // Event numbers past the ushort field hold 65535 instead of wrapping onto 0, 1, ...
  for (int i = 0; i < 70000; ++i) TallyAutoIncrement::instance().nextCountFor(2);
  // After 70000 increments the next event number exceeds 65535 and must be capped rather than
  // wrapped.
  s->recordEventWithParameters("LATE", std::nullopt);
  report = parse(TallySession::dataForSessions({s}, false, false, false, false));
  EXPECT_EQ(65535, report.sessions[0].events.at(1).id);
}

TEST_F(ReportTest, InstallIdentifierStatuses) {
  int32_t status = 0;
  // The first call creates the identifier with status 1: 38 characters starting with "ID". A
  // second call reads it back with status 2.
  const std::string first = TallySession::getCFUUIDBasedUIDAndStatus(&status);
  EXPECT_EQ(1, status);
  ASSERT_EQ(38u, first.size());
  EXPECT_EQ("ID", first.substr(0, 2));
  EXPECT_EQ(first, TallySession::getCFUUIDBasedUIDAndStatus(&status));
  EXPECT_EQ(2, status);

  auto board = platform::Pasteboard::withName("org.tally.agent.uid", false);
  ASSERT_TRUE(board);
  const auto stored = board->dataForType("org.tally.agent.uid.text");
  ASSERT_TRUE(stored);
  const std::string text(stored->begin(), stored->end());
  // The stored text is the 38-character UID followed by an eight-character uppercase checksum.
  ASSERT_EQ(46u, text.size());
  EXPECT_EQ(TallySession::getCFUUIDBasedUIDWithChecksum(first), text);
  EXPECT_EQ(text.substr(38), platform::toUpperAscii(text.substr(38)));

  auto put = [&](const std::string& s) { board->setDataForType(Data(s.begin(), s.end()), "org.tally.agent.uid.text"); };
  std::string flipped = text;
  // Flipping the last checksum digit makes it mismatch while keeping the length.
  flipped[45] = flipped[45] == '0' ? '1' : '0';
  struct Case {
    std::string stored;
    int32_t status;
  } cases[] = {
      {text, 2},
      {flipped, 3},
      {text.substr(0, 38) + "GGGGGGGG", 3},
      {text.substr(0, 45), 4},
      {text + "0", 4},
  };
  // A bad checksum, whether wrong digits or non-hex, gives status 3. A stored text of the wrong
  // length gives status 4. In both cases the returned UID differs from the first one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    put(c.stored);
    const std::string uid = TallySession::getCFUUIDBasedUIDAndStatus(&status);
    EXPECT_EQ(c.status, status);
    if (c.status == 2) EXPECT_EQ(first, uid);
    else EXPECT_NE(first, uid);
  }
}

TEST_F(ReportTest, ChecksumAcceptsAValueWithALeadingZeroDigit) {
  // Find a UID whose checksum text starts with 0: still eight digits and accepted.
  std::string uid;
  // Each try has about a one-in-sixteen chance of a top hex digit of 0, so 5000 tries practically
  // always find one. The checksum text must keep the leading zero to stay eight digits.
  for (int i = 0; i < 5000 && uid.empty(); ++i) {
    std::string candidate = TallySession::generateCFUUIDBasedUID();
    if (TallySession::generateCFUUIDBasedUIDChecksum(candidate) < 0x10000000u) uid = candidate;
  }
  ASSERT_FALSE(uid.empty());
  const std::string text = TallySession::getCFUUIDBasedUIDWithChecksum(uid);
  ASSERT_EQ(46u, text.size());
  EXPECT_EQ('0', text[38]);
  auto board = platform::Pasteboard::withName("org.tally.agent.uid", true);
  board->setDataForType(Data(text.begin(), text.end()), "org.tally.agent.uid.text");
  int32_t status = 0;
  EXPECT_EQ(uid, TallySession::getCFUUIDBasedUIDAndStatus(&status));
  EXPECT_EQ(2, status);
  // A string that is not a generated UID gives checksum 0.
  EXPECT_EQ(0u, TallySession::generateCFUUIDBasedUIDChecksum("abc"));
}

TEST_F(ReportTest, NoHardwareAddressGoesOut) {
  platform::Device::shared().setMachine("iPhone3,1");
  startCurrent();
  auto report = parse(TallySession::dataForSessions({}, false, false, false, false));
  // macDigest is the SHA-1 of an empty string. macBasedDigest hashes "IPHONE" plus the machine
  // model set above.
  EXPECT_EQ(platform::crypto::sha1(std::string_view("")), report.macDigest);
  EXPECT_EQ(platform::crypto::sha1(std::string_view("IPHONEiPhone3,1")), report.macBasedDigest);
  // The phone id is the installation's own random identifier, made once.
  EXPECT_EQ("IPHONE" + platform::Device::installIdentifier(), report.phoneID);
  // Later envelopes reuse the same install id and report status 2, meaning it was read back.
  EXPECT_EQ(report.installId, parse(TallySession::dataForSessions({}, false, false, false, false)).installId);
  EXPECT_EQ(2, parse(TallySession::dataForSessions({}, false, false, false, false)).installIdStatus);
}

// The device's memory and clock come from the machine, in the sizes the
// agent keeps them: whole mebibytes, hertz, never past the 32-bit range.
TEST_F(ReportTest, DeviceMemoryAndClockAreTheMachines) {
  auto& device = platform::Device::shared();
  const uint64_t machineMemory = device.physicalMemory();
  ASSERT_GT(machineMemory, 0u);
  // Memory is shifted right by 20 to whole mebibytes and held at INT32_MAX.
  EXPECT_EQ(static_cast<int32_t>(std::min<uint64_t>(machineMemory >> 20, INT32_MAX)), TallySession::deviceMemory());
  const struct {
    uint64_t memory, clock;
    int32_t mebibytes, hertz;
  } cases[] = {
      {(256ull << 20) + 1000, 412000000, 256, 412000000},
      {6ull << 30, 2095994000, 6144, 2095994000},                // past 2 GiB: no wrap
      {1ull << 60, 3600000000ull, INT32_MAX, INT32_MAX},         // beyond 32 bits: held at the top
      {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    device.setPhysicalMemory(c.memory);
    device.setCpuFrequency(c.clock);
    EXPECT_EQ(c.mebibytes, TallySession::deviceMemory()) << c.memory;
    EXPECT_EQ(c.hertz, TallySession::deviceCPUFrequency()) << c.clock;
  }
  // Restores the shared device so later tests see the machine's own values.
  device.reset();
}

// The store's record beside the bundle, as text; a file that is not a
// dictionary, or none, gives nothing.
TEST_F(ReportTest, StoreMetadataIsReadFromBesideTheBundle) {
  const auto file = platform::Bundle::main().resourceDir().parent_path() / "iTunesMetadata.plist";
  // No metadata file gives an empty dictionary.
  EXPECT_TRUE(TallySession::iTunesMetadataPlist().empty());

  const platform::Date bought{1.3e9};
  ASSERT_TRUE(platform::plist::writeFile(
      file, platform::Dictionary{{"itemId", 412345678},
                                 {"price", 0.99},
                                 {"releaseDate", "2010-11-18T08:00:00Z"},
                                 {"com.apple.iTunesStore.downloadInfo", platform::Dictionary{{"purchaseDate", bought}}}}));
  // Keys are renamed and made text: itemId becomes store.id, price becomes pur.price, releaseDate
  // becomes rel.date. The nested purchaseDate becomes pur.date through tallyDateText.
  const platform::Dictionary full = TallySession::iTunesMetadataPlist();
  const platform::Dictionary expected{{"store.id", "412345678"},
                                      {"pur.date", tallyDateText(bought)},
                                      {"pur.price", "0.99"},
                                      {"rel.date", "2010-11-18T08:00:00Z"}};
  EXPECT_EQ(platform::Value(expected), platform::Value(full));

  ASSERT_TRUE(platform::plist::writeFile(file, platform::Dictionary{{"itemId", "7"}}));
  // Absent keys still appear, with empty strings.
  const platform::Dictionary sparse = TallySession::iTunesMetadataPlist();
  EXPECT_EQ(platform::Value(platform::Dictionary{{"store.id", "7"}, {"pur.date", ""}, {"pur.price", ""}, {"rel.date", ""}}),
            platform::Value(sparse));

  // A file whose root is not a dictionary gives an empty result.
  ASSERT_TRUE(platform::plist::writeFile(file, platform::Array{1, 2}));
  EXPECT_TRUE(TallySession::iTunesMetadataPlist().empty());
  // Removes the file so other tests find no metadata.
  std::filesystem::remove(file);
}

TEST_F(ReportTest, TallyIdIsTheDigestOfThePhoneId) {
  const std::string phoneID = "IPHONE" + platform::Device::installIdentifier();
  // Debug logging is on only while stderr is captured, so the identifier's log line can be checked
  // and logging is off again afterwards.
  TallyUtil::setDebugLogEnabled(true);
  ::testing::internal::CaptureStderr();
  const Data id = TallySession::tallyID();
  const std::string log = ::testing::internal::GetCapturedStderr();
  TallyUtil::setDebugLogEnabled(false);
  EXPECT_EQ(platform::crypto::sha1(std::string_view(phoneID)), id);
  EXPECT_NE(std::string::npos, log.find("TallyAnalytics: uniqueDeviceID = " + phoneID)) << log;
}

TEST(TallyUtilNumbers, TextToNumberAsADecimalFormatterReadsIt) {
  const struct {
    const char* text;
    std::optional<double> number;
  } cases[] = {{"12", 12},       {"-3.25", -3.25}, {"1,234,567.5", 1234567.5}, {".5", 0.5}, {"7.", 7},
               {"", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt}, {"1,23", std::nullopt},
               {"1234,567", std::nullopt}, {",123", std::nullopt}, {"-", std::nullopt}, {"1e5", std::nullopt},
               {" 12", std::nullopt}};
  // Grouping commas are accepted only in full groups of three after a leading group. A leading
  // space, an exponent, a lone sign or trailing text all give no number, while ".5" and "7." are
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(c.number, TallyUtil::convertStrToNum(c.text)) << c.text;
  std::set<std::string> set{"a"};
  // addToSetObj returns false when the value is already present, and true when it inserts it.
  EXPECT_FALSE(TallyUtil::addToSetObj(set, std::string("a")));
  EXPECT_TRUE(TallyUtil::addToSetObj(set, std::string("b")));
  EXPECT_EQ(2u, set.size());
}

}  // namespace
