#pragma once
// Upload progress of one request, from the stream's running count of body
// bytes handed to the platform. The platform takes a whole send buffer at
// once, long before those bytes are on the wire: the first count short of the
// body is taken as that buffer, the upload size shrinks by it, and progress
// counts only what lies past it. Counts restart with each run of the request
// (a retry, credentials after a challenge); the buffer is learnt once.

#include <algorithm>
#include <cstdint>

struct GH_UploadAccounting {
  uint64_t uploadBufferSize = 0;
  uint64_t lastBytesSent = 0;
  int64_t reported = 0;  // sum of the amounts reported in this run

  struct Step {
    int64_t sizeIncrement = 0;  // to the upload size (negative: the buffer)
    int64_t amount = 0;         // bytes sent since the last report; 0 reports nothing
    double progress = 0;        // the indicator, 0 to 1
  };

  // `sent`: the stream's count now; `postLength`: the body's length.
  Step update(uint64_t sent, uint64_t postLength, bool accurate) {
    Step step;
    sent = std::min(sent, postLength);
    if (postLength == 0 || sent <= lastBytesSent) return step;
    // (Without accurate progress the size is one step of 1: no buffer to take off it.)
    if (accurate && uploadBufferSize == 0 && lastBytesSent == 0 && sent < postLength) {
      uploadBufferSize = sent;
      step.sizeIncrement = -static_cast<int64_t>(sent);
    }
    if (accurate) {
      step.amount = static_cast<int64_t>(pastBuffer(sent) - pastBuffer(lastBytesSent));
    } else if (sent == postLength) {
      step.amount = 1;  // one step, once all went
    }
    lastBytesSent = sent;
    reported += step.amount;
    step.progress = postLength > uploadBufferSize ? static_cast<double>(pastBuffer(sent)) /
                                                        static_cast<double>(postLength - uploadBufferSize)
                                                  : 1.0;
    return step;
  }

  // Before a run sends the body again: the amount that takes back what this
  // run reported (0 when nothing was).
  int64_t takeBack() {
    const int64_t amount = -reported;
    reported = 0;
    lastBytesSent = 0;
    return amount;
  }

 private:
  // Bytes counted as gone: those past the send buffer. A new run refills the
  // buffer first, so a count below it is nothing yet.
  uint64_t pastBuffer(uint64_t sent) const { return sent > uploadBufferSize ? sent - uploadBufferSize : 0; }
};
