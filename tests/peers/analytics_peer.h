#pragma once
// The analytics collector: takes POST "/aas.do" reports, reads every byte of
// them strictly with its own reader, checks the CRC-32 trailer, and keeps the
// sessions and events it accepted. Tests script its answers: any status, a
// held or delayed reply, or a connection cut mid-reply.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/reply_gate.h"
#include "tests/peers/service_peer.h"

namespace peers {

class AnalyticsPeer : public ServicePeer {
 public:
  struct Event {
    uint16_t id = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
    int64_t startOffset = 0;
    int64_t duration = 0;
  };
  struct Error {
    uint16_t number = 0;
    int64_t time = 0;
    std::string errorId, message, detail;
  };
  struct Session {
    uint16_t serializationVersion = 0;
    std::string appVersion;
    int64_t startTime = 0, length = 0, pausedTime = 0;
    std::string locale, timeZone;
    bool internetAvailable = false;
    std::string userID;
    double latitude = 0, longitude = 0;
    float accuracy = 0;
    int32_t pageViews = 0;
    int8_t gender = 0;
    std::optional<int64_t> birthDate;
    std::vector<std::pair<std::string, int32_t>> eventCounts;
    std::vector<Event> events;
    bool eventLogComplete = false;
    int32_t totalErrorCount = 0;
    std::vector<Error> errors;
  };
  struct Report {
    // 0 when no ad content was asked for, else the kind (5, 3, 1 or 0) and the app-spot flag.
    bool adsRequested = false;
    uint16_t adKind = 0, appSpot = 0;
    uint16_t deviceFamily = 0, agentVersion = 0;
    int64_t reportTime = 0, firstRunTime = 0, currentSessionStart = 0;
    std::string apiKey, appVersion, phoneID, installId;
    uint8_t installIdStatus = 0;
    std::vector<uint8_t> macBasedDigest, macDigest;
    std::vector<std::pair<std::string, std::string>> deviceProperties;
    std::vector<Session> sessions;
    uint32_t crc = 0;
  };

  // Reads a whole report; nullopt (and the reason) on any byte out of place.
  static std::optional<Report> parseReport(const uint8_t* bytes, size_t size, std::string* error = nullptr);

  std::string name() const override { return "analytics"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override;

  // --- Script -------------------------------------------------------------
  // The status of the replies to come (200 at first).
  void setStatus(int status);
  // Replies wait this long (milliseconds) before they go.
  void setDelayMs(int ms);
  // While held, replies wait until released (or the peer goes away).
  void holdReplies(bool hold);
  // The next `count` requests get their connection cut after the reply's head.
  void cutNext(int count);
  // Replies are stopped for good (the peer is going away).
  void shutdown();

  // --- What it saw ----------------------------------------------------------
  int requestCount() const;
  // Reports read whole and answered with a 2xx status.
  std::vector<Report> acceptedReports() const;
  // Every report read whole, whatever it was answered.
  std::vector<Report> readReports() const;
  // Why requests were refused (a bad report, a wrong method or content type).
  std::vector<std::string> refusals() const;
  // Requests being answered right now.
  int inFlight() const;
  // Waits (up to `seconds` of real time) until `count` requests have come in.
  bool waitForRequests(int count, double seconds = 10) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  ReplyGate gate_;
  int status_ = 200;
  int cut_ = 0;
  int requests_ = 0;
  int inFlight_ = 0;
  std::vector<Report> accepted_, read_;
  std::vector<std::string> refusals_;
};

}  // namespace peers
