// FFmpeg's side of the clip reader, built as a module loaded on the first clip.
#include "platform/media/clip_decoder.h"

#include "platform/media/clip_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::media {
namespace {

// The phone's player reads the MP4 family; nothing else is probed.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2";
// Once decoders have refused more than this many packets, next() marks the clip failed: the 65th
// refusal does it.
constexpr int kMaxBadPackets = 64;

// Only these codecs are opened. A best picture or sound stream using any other codec makes
// openClip refuse the whole clip.
bool allowedCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
      return true;
    default:
      return false;
  }
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A container that names another file or URL gets nothing.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

// Everything one open clip owns: the whole file with a read position, the FFmpeg contexts reading
// it, the converters and the queue of finished units. videoDone and audioDone start true so that
// an absent stream counts as finished.
struct State {
  std::vector<std::uint8_t> bytes;
  std::int64_t pos = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  // What the current swr was built for; convertSound rebuilds it whenever a frame differs in any
  // of them.
  int swrRate = 0, swrFormat = -1;
  AVChannelLayout swrLayout{};
  std::deque<ClipUnit> ready;
  bool videoDone = true, audioDone = true;
  int badPackets = 0;
  double lastVideoTime = -1;

  // With AVFMT_FLAG_CUSTOM_IO set, closing the format leaves the AVIOContext and its buffer alone,
  // so they are freed here, after the format that reads through them.
  ~State() {
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Copies up to size bytes from pos and advances it: with 100 bytes held, pos 90 and size 32768
  // it copies 10; the next call returns AVERROR_EOF.
  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* s = static_cast<State*>(opaque);
    const auto left = static_cast<std::int64_t>(s->bytes.size()) - s->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buf, s->bytes.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
  }

  // AVSEEK_SIZE asks only for the length. Targets outside 0..size are refused and leave pos
  // unchanged; with 100 bytes, SEEK_END with offset -10 moves pos to 90.
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    const auto size = static_cast<std::int64_t>(s->bytes.size());
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: to = offset; break;
      case SEEK_CUR: to = s->pos + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    s->pos = to;
    return to;
  }
};

// One open clip, handed out as a void pointer. next() feeds packets to the decoders, receive()
// collects their frames, and the convert methods turn s_->frame into a ClipUnit. The reference
// members alias fields of f.
class Decoder {
 public:
  bool next(ClipUnit& unit);
  bool receive(int stream, ClipUnit& unit);
  bool convertPicture(ClipUnit& unit);
  bool convertSound(ClipUnit& unit);

  std::unique_ptr<State> s_;
  ClipFacts f;
  int& videoStream_ = f.videoStream;
  int& audioStream_ = f.audioStream;
  int& channels_ = f.channels;
  int& sampleRate_ = f.sampleRate;
  bool draining_ = false;
  bool failed_ = false;
};

// Null with why set when the codec is not listed, has no decoder, or cannot be configured and
// opened; in that last case the free also nulls ctx for the return.
static AVCodecContext* openDecoder(AVStream* stream, std::string* why) {
  if (!allowedCodec(stream->codecpar->codec_id)) {
    *why = std::string("codec not played: ") + avcodec_get_name(stream->codecpar->codec_id);
    return nullptr;
  }
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    *why = "no decoder";
    return nullptr;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  // One thread: the player decodes on the main loop, a few frames at a time.
  ctx->thread_count = 1;
  int rc = avcodec_parameters_to_context(ctx, stream->codecpar);
  if (rc >= 0) rc = avcodec_open2(ctx, codec, nullptr);
  if (rc < 0) {
    *why = "decoder: " + avError(rc);
    avcodec_free_context(&ctx);
  }
  return ctx;
}

// Builds the whole decoding state and returns null with error set at the first refusal; the
// unique_ptr then frees whatever was built. At least one picture or sound stream must be found and
// accepted.
Decoder* openClip(std::vector<std::uint8_t>&& bytes, std::string* error) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto fail = [&](const std::string& why) -> Decoder* {
    if (error) *error = why;
    return nullptr;
  };
  if (bytes.empty()) return fail("empty clip");

  std::unique_ptr<Decoder> r(new Decoder());
  r->s_ = std::make_unique<State>();
  State& s = *r->s_;
  s.bytes = std::move(bytes);
  constexpr int kBuffer = 32 * 1024;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  if (!buffer) return fail("out of memory");
  // Read-only, with s as the opaque pointer for read and seek, so s must not move while io lives;
  // the unique_ptr keeps it in place.
  s.io = avio_alloc_context(buffer, kBuffer, 0, &s, &State::read, nullptr, &State::seek);
  if (!s.io) {
    av_free(buffer);
    return fail("out of memory");
  }
  s.format = avformat_alloc_context();
  if (!s.format) return fail("out of memory");
  s.format->pb = s.io;
  // No file name is given and pb stays the caller's; io_open then refuses any further file the
  // container refers to.
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.format->io_open = refuseNestedOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  int rc = avformat_open_input(&s.format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    s.format = nullptr;  // freed by the failed open
    return fail("not a clip: " + avError(rc));
  }
  rc = avformat_find_stream_info(s.format, nullptr);
  if (rc < 0) return fail("unreadable clip: " + avError(rc));

  std::string why;
  const int v = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0) {
    AVStream* st = s.format->streams[v];
    const int w = st->codecpar->width, h = st->codecpar->height;
    if (w <= 0 || h <= 0 || w > kMaxClipDimension || h > kMaxClipDimension)
      return fail("picture size refused: " + std::to_string(w) + "x" + std::to_string(h));
    s.video = openDecoder(st, &why);
    if (!s.video) return fail("video " + why);
    r->videoStream_ = v;
    r->f.width = w;
    r->f.height = h;
    s.videoDone = false;
  }
  // Passing v as the related stream prefers sound belonging to the chosen picture; with v at -1
  // any audio stream qualifies.
  const int a = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
  if (a >= 0) {
    AVStream* st = s.format->streams[a];
    const int rate = st->codecpar->sample_rate;
    const int ch = st->codecpar->ch_layout.nb_channels;
    if (rate < 8000 || rate > 192000 || ch < 1) return fail("sound format refused");
    s.audio = openDecoder(st, &why);
    if (!s.audio) return fail("sound " + why);
    r->audioStream_ = a;
    r->sampleRate_ = rate;
    // Sound with more than two channels is resampled to stereo: 6 channels give 2, mono stays 1.
    r->channels_ = std::min(ch, 2);
    s.audioDone = false;
  }
  if (v < 0 && a < 0) return fail("no picture or sound in the clip");
  // duration is in AV_TIME_BASE units (microseconds): 12500000 gives 12.5 seconds; an unknown or
  // zero duration leaves 0.
  if (s.format->duration > 0) r->f.duration = static_cast<double>(s.format->duration) / AV_TIME_BASE;
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.packet || !s.frame) return fail("out of memory");
  return r.release();
}

// Converts to RGBA rows packed at width*4 bytes; the sws context is rebuilt only on a size or
// pixel-format change. Time is the timestamp less the stream start: time_base 1/90000, start 3000,
// timestamp 93000 give 1.0 s. Without a timestamp, the time is one frame after the last picture at
// the average rate, or 30 fps.
bool Decoder::convertPicture(ClipUnit& unit) {
  State& s = *s_;
  AVFrame* f = s.frame;
  if (f->width <= 0 || f->height <= 0 || f->width > kMaxClipDimension || f->height > kMaxClipDimension) return false;
  s.sws = sws_getCachedContext(s.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                               f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.sws) return false;
  unit.kind = ClipUnit::Kind::video;
  unit.picture = image::Image{};
  unit.picture.width = f->width;
  unit.picture.height = f->height;
  unit.picture.rgba.assign(static_cast<size_t>(f->width) * f->height * 4, 0);
  std::uint8_t* dst[4] = {unit.picture.rgba.data(), nullptr, nullptr, nullptr};
  int stride[4] = {f->width * 4, 0, 0, 0};
  if (sws_scale(s.sws, f->data, f->linesize, 0, f->height, dst, stride) <= 0) return false;
  AVStream* st = s_->format->streams[videoStream_];
  const std::int64_t ts = f->best_effort_timestamp;
  double t;
  if (ts == AV_NOPTS_VALUE) {
    const AVRational fps = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : AVRational{30, 1};
    t = s.lastVideoTime < 0 ? 0 : s.lastVideoTime + av_q2d(av_inv_q(fps));
  } else {
    const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    t = static_cast<double>(ts - start) * av_q2d(st->time_base);
  }
  unit.time = std::max(0.0, t);
  s.lastVideoTime = unit.time;
  return true;
}

// Converts the frame to interleaved 16-bit samples at the rate chosen on opening and channels_
// channels. The resampler is rebuilt when the frame's rate, sample format or layout differs from
// the last. A frame without a timestamp gets time 0.
bool Decoder::convertSound(ClipUnit& unit) {
  State& s = *s_;
  AVFrame* f = s.frame;
  if (f->nb_samples <= 0 || f->sample_rate < 8000 || f->sample_rate > 192000 || f->ch_layout.nb_channels < 1)
    return false;
  if (!s.swr || s.swrRate != f->sample_rate || s.swrFormat != f->format ||
      av_channel_layout_compare(&s.swrLayout, &f->ch_layout) != 0) {
    swr_free(&s.swr);
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels_);
    const int rc = swr_alloc_set_opts2(&s.swr, &out, AV_SAMPLE_FMT_S16, sampleRate_, &f->ch_layout,
                                       static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (rc < 0 || swr_init(s.swr) < 0) {
      swr_free(&s.swr);
      return false;
    }
    s.swrRate = f->sample_rate;
    s.swrFormat = f->format;
    av_channel_layout_uninit(&s.swrLayout);
    av_channel_layout_copy(&s.swrLayout, &f->ch_layout);
  }
  // room is an upper bound on output frames for this input plus what the resampler holds; the
  // buffer is sized for room frames, then cut to the frames produced.
  const int room = swr_get_out_samples(s.swr, f->nb_samples);
  if (room <= 0) return false;
  unit.kind = ClipUnit::Kind::audio;
  unit.samples.assign(static_cast<size_t>(room) * channels_, 0);
  std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(unit.samples.data())};
  const int got = swr_convert(s.swr, out, room, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
  if (got <= 0) return false;
  unit.samples.resize(static_cast<size_t>(got) * channels_);
  AVStream* st = s.format->streams[audioStream_];
  const std::int64_t ts = f->best_effort_timestamp;
  const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  unit.time = ts == AV_NOPTS_VALUE ? 0 : std::max(0.0, static_cast<double>(ts - start) * av_q2d(st->time_base));
  return true;
}

// Moves every frame the stream's decoder has ready into the queue; false once
// the decoder has nothing more to give (end of stream).
bool Decoder::receive(int stream, ClipUnit& scratch) {
  State& s = *s_;
  AVCodecContext* ctx = stream == videoStream_ ? s.video : s.audio;
  for (;;) {
    const int rc = avcodec_receive_frame(ctx, s.frame);
    if (rc == AVERROR(EAGAIN)) return true;
    if (rc < 0) return false;
    // A frame that fails to convert is dropped; scratch is reset either way so the next frame
    // starts from an empty unit.
    const bool ok = stream == videoStream_ ? convertPicture(scratch) : convertSound(scratch);
    av_frame_unref(s.frame);
    if (ok) s.ready.push_back(std::move(scratch));
    scratch = ClipUnit{};
  }
}

// Returns the oldest ready unit, filling the queue first. Packets of other streams are discarded.
// When reading stops, both decoders get a null packet and are drained. Units already queued are
// still handed out after failed_ is set.
bool Decoder::next(ClipUnit& unit) {
  if (!s_) return false;
  State& s = *s_;
  ClipUnit scratch;
  while (s.ready.empty()) {
    if (failed_ || (s.videoDone && s.audioDone)) return false;
    if (!draining_) {
      const int rc = av_read_frame(s.format, s.packet);
      if (rc < 0) {
        // Only a real error marks the clip failed; end of file just starts draining.
        if (rc != AVERROR_EOF) failed_ = true;
        draining_ = true;
        if (s.video) avcodec_send_packet(s.video, nullptr);
        if (s.audio) avcodec_send_packet(s.audio, nullptr);
        continue;
      }
      const int stream = s.packet->stream_index;
      AVCodecContext* ctx = stream == videoStream_ ? s.video : stream == audioStream_ ? s.audio : nullptr;
      if (ctx) {
        const int sent = avcodec_send_packet(ctx, s.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++s.badPackets > kMaxBadPackets) failed_ = true;
        if (!receive(stream, scratch)) (stream == videoStream_ ? s.videoDone : s.audioDone) = true;
      }
      av_packet_unref(s.packet);
    } else {
      if (!s.videoDone && !receive(videoStream_, scratch)) s.videoDone = true;
      if (!s.audioDone && !receive(audioStream_, scratch)) s.audioDone = true;
      // A decoder that keeps answering "again" while draining has nothing more.
      if (s.ready.empty()) s.videoDone = s.audioDone = true;
    }
  }
  unit = std::move(s.ready.front());
  s.ready.pop_front();
  return true;
}

}  // namespace platform::media

namespace {

using platform::media::ClipFacts;
using platform::media::ClipUnit;
using platform::media::Decoder;

void* openForReader(std::vector<std::uint8_t>* bytes, ClipFacts* facts, std::string* error) {
  Decoder* d = platform::media::openClip(std::move(*bytes), error);
  if (d) *facts = d->f;
  return d;
}

// failed is refreshed on every call, so the reader sees failed_ even on the call that returned
// false.
bool nextUnit(void* decoder, ClipUnit* unit, bool* failed) {
  auto* d = static_cast<Decoder*>(decoder);
  const bool got = d->next(*unit);
  *failed = d->failed_;
  return got;
}

void closeDecoder(void* decoder) { delete static_cast<Decoder*>(decoder); }

const platform::media::ClipDecoderApi kApi{openForReader, nextUnit, closeDecoder};

}  // namespace

// Unmangled and exported so the reader can find it with dlsym under this name; the table it
// returns has static storage and lives for the process.
extern "C" __attribute__((visibility("default"))) const platform::media::ClipDecoderApi* bowling_clip_decoder_api() {
  return &kApi;
}
