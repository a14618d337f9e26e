// Writes the short movie clip the engagement pages play: a few seconds of a
// moving picture (MPEG-4 video) with a tone (AAC) in an MP4 file, synthesised
// here so no media is downloaded. Usage: make_clip OUT.mp4 [SECONDS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// The clip is 240 by 160 pixels at 15 pictures a second, with mono sound at 44100 samples a
// second; both encoder time bases below are built from these rates.
constexpr int kWidth = 240, kHeight = 160, kFps = 15, kRate = 44100;

// Prints the message, followed by libav's text for `rc` when `rc` is nonzero (otherwise an empty
// string), and ends the process with status 1, so no cleanup runs after a failure.
[[noreturn]] void die(const std::string& what, int rc = 0) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (rc) av_strerror(rc, text, sizeof text);
  std::fprintf(stderr, "make_clip: %s %s\n", what.c_str(), text);
  std::exit(1);
}

// Only negative libav return codes count as failures; zero and positive values pass.
void check(int rc, const char* what) {
  if (rc < 0) die(what, rc);
}

// Sends one frame to the encoder, or nullptr to flush it at the end, and writes every packet it
// has ready. Timestamps are rescaled because the muxer may replace the stream's time base while
// writing the header. `av_interleaved_write_frame` takes the packet's data, so the same packet can
// be reused on each pass.
void drain(AVFormatContext* out, AVCodecContext* enc, AVStream* st, AVFrame* frame) {
  check(avcodec_send_frame(enc, frame), "encode");
  AVPacket* pkt = av_packet_alloc();
  while (avcodec_receive_packet(enc, pkt) == 0) {
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    pkt->stream_index = st->index;
    check(av_interleaved_write_frame(out, pkt), "write");
  }
  av_packet_free(&pkt);
}

// A bright square crossing a background whose colour drifts: every frame differs.
void paint(AVFrame* f, int n) {
  // The encoder may still hold a reference to the previous picture's buffer; this copies the
  // buffer when it is shared before it is painted over.
  check(av_frame_make_writable(f), "frame");
  // `sx` cycles through 0..199, so the 40-pixel square stays inside the 240-pixel width. `sy` is
  // 60 plus or minus 30, so the square spans rows 30..129 at most, within the 160 rows.
  const int sx = (n * 7) % (kWidth - 40), sy = kHeight / 2 - 20 + static_cast<int>(30 * std::sin(n / 5.0));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool square = x >= sx && x < sx + 40 && y >= sy && y < sy + 40;
      // Luma outside the square runs 40..119 and shifts by 3 each frame; the square itself is 235.
      f->data[0][y * f->linesize[0] + x] = square ? 235 : static_cast<uint8_t>(40 + (x + y + n * 3) % 80);
    }
  // YUV420P chroma planes are half size in both directions, so this covers 120 by 80. Both planes
  // stay within 128±60 and vary with the frame number only.
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(128 + 60 * std::sin(n / 9.0));
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(128 + 60 * std::cos(n / 11.0));
    }
}

}  // namespace

// The container and both encoders are set up and the header written before any frame is encoded.
// The final flushes must come before the trailer, and the trailer before the output is closed.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.mp4 [SECONDS]\n", argv[0]);
    return 2;
  }
  // `atof` yields 0 for text that is not a number, and 0 or a negative value gives no frames, but
  // the header and trailer are still written.
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* out = nullptr;
  // The format is named explicitly, so the output is MP4 whatever extension OUT has.
  check(avformat_alloc_output_context2(&out, nullptr, "mp4", argv[1]), "container");

  const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!vcodec || !acodec) die("no MPEG-4 or AAC encoder");
  AVStream* vst = avformat_new_stream(out, nullptr);
  AVStream* ast = avformat_new_stream(out, nullptr);
  AVCodecContext* venc = avcodec_alloc_context3(vcodec);
  venc->width = kWidth;
  venc->height = kHeight;
  venc->time_base = {1, kFps};
  venc->framerate = {kFps, 1};
  venc->pix_fmt = AV_PIX_FMT_YUV420P;
  // A group of 15 pictures puts a key frame once a second.
  venc->gop_size = kFps;
  venc->bit_rate = 400000;
  venc->thread_count = 1;
  // MP4 keeps codec setup data in its header, not in the stream, so the encoder must produce it as
  // extradata.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(venc, vcodec, nullptr), "video encoder");
  check(avcodec_parameters_from_context(vst->codecpar, venc), "video stream");
  // This is only a request; `drain` copes with whatever time base the muxer actually picks.
  vst->time_base = venc->time_base;

  AVCodecContext* aenc = avcodec_alloc_context3(acodec);
  aenc->sample_rate = kRate;
  aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // One channel; its layout is copied into the audio frame below.
  av_channel_layout_default(&aenc->ch_layout, 1);
  aenc->bit_rate = 64000;
  // With a time base of 1/44100, an audio pts is simply a sample count.
  aenc->time_base = {1, kRate};
  if (out->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(aenc, acodec, nullptr), "audio encoder");
  check(avcodec_parameters_from_context(ast->codecpar, aenc), "audio stream");
  ast->time_base = aenc->time_base;

  check(avio_open(&out->pb, argv[1], AVIO_FLAG_WRITE), "open output");
  // The movie box goes in front, so a reader has it before the media data.
  AVDictionary* muxOptions = nullptr;
  // The option is consumed by `avformat_write_header`; any entries left unrecognised stay in the
  // dictionary and are freed after the call.
  av_dict_set(&muxOptions, "movflags", "faststart", 0);
  check(avformat_write_header(out, &muxOptions), "header");
  av_dict_free(&muxOptions);

  AVFrame* vf = av_frame_alloc();
  vf->format = venc->pix_fmt;
  vf->width = kWidth;
  vf->height = kHeight;
  check(av_frame_get_buffer(vf, 0), "video frame");
  AVFrame* af = av_frame_alloc();
  af->format = aenc->sample_fmt;
  // The AAC encoder takes exactly `frame_size` samples per frame, so only whole frames are sent
  // below.
  af->nb_samples = aenc->frame_size;
  af->sample_rate = kRate;
  av_channel_layout_copy(&af->ch_layout, &aenc->ch_layout);
  check(av_frame_get_buffer(af, 0), "audio frame");

  // Truncates; 2.5 seconds gives 37 pictures and 110250 samples.
  const int frames = static_cast<int>(seconds * kFps);
  const long samples = static_cast<long>(seconds * kRate);
  long sample = 0;
  for (int n = 0; n < frames; ++n) {
    paint(vf, n);
    vf->pts = n;
    drain(out, venc, vst, vf);
    // Sound up to the end of this picture, a tone that steps up once a second.
    const long until = std::min(samples, static_cast<long>((n + 1) * static_cast<double>(kRate) / kFps));
    // Each picture covers 2940 samples. With 1024-sample frames, picture 0 (until 2940) sends
    // frames starting at 0 and 1024; the frame at 2048 would end at 3072, so it waits for picture
    // 1. At 3 seconds the last 204 of 132300 samples never fill a frame and are not sent.
    while (sample + af->nb_samples <= until) {
      check(av_frame_make_writable(af), "audio frame");
      auto* d = reinterpret_cast<float*>(af->data[0]);
      for (int i = 0; i < af->nb_samples; ++i) {
        const long k = sample + i;
        // `k / kRate` is integer division, so the pitch is 440 Hz in second 0, 550 in second 1 and
        // 660 in second 2.
        const double hz = 440.0 * (1 + static_cast<double>(k / kRate) * 0.25);
        d[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * hz * k / kRate));
      }
      // Planar float, one channel: `data[0]` holds all the samples, at amplitude 0.4.
      af->pts = sample;
      drain(out, aenc, ast, af);
      sample += af->nb_samples;
    }
  }
  // Flushing with nullptr moves the encoder to its end state and writes the packets it still held
  // back.
  drain(out, venc, vst, nullptr);
  drain(out, aenc, ast, nullptr);
  check(av_write_trailer(out), "trailer");
  // The faststart rewrite has already happened inside `av_write_trailer`, so the file is complete
  // before it is closed here.
  avio_closep(&out->pb);
  av_frame_free(&vf);
  av_frame_free(&af);
  avcodec_free_context(&venc);
  avcodec_free_context(&aenc);
  avformat_free_context(out);
  return 0;
}
