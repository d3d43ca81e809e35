/*
 * Adapts an upload::Limiter to the UploadPacer interface. Wrap hands the limiter a BodySink over
 * the response and gets back a paced writer plus a finish callback. PacedWriter sends body writes
 * and flushes through that paced writer, which ends in BodySink and the real response, while
 * everything else stays with WrappedWriter. The finish callback is returned unchanged next to the
 * writer.
 */
#include "api/limiter_pacer.h"

#include "upload/limiter.h"

namespace pellucine::api {

namespace {

// The response body as the limiter's writer sees it.
class BodySink : public core::Writer {
 public:
  explicit BodySink(httpd::ResponseWriter& w) : w_(w) {}
  core::Result<size_t> Write(std::string_view p) override { return w_.Write(p); }
  core::Status Flush() override { return w_.Flush(); }

 private:
  httpd::ResponseWriter& w_;
};

// Headers go straight to the response; body bytes through the pacing writer.
class PacedWriter : public httpd::WrappedWriter {
 public:
  PacedWriter(httpd::ResponseWriter& w, std::unique_ptr<BodySink> sink, std::unique_ptr<upload::Writer> paced)
      : WrappedWriter(w), sink_(std::move(sink)), paced_(std::move(paced)) {}
  core::Result<size_t> Write(std::string_view data) override { return paced_->Write(data); }
  core::Status Flush() override { return paced_->Flush(); }

 private:
  // Never called directly. It is owned here because the limiter was handed a reference to it, and
  // declaring it before paced_ means paced_ is destroyed first.
  std::unique_ptr<BodySink> sink_;
  std::unique_ptr<upload::Writer> paced_;
};

class Pacer : public UploadPacer {
 public:
  explicit Pacer(std::shared_ptr<upload::Limiter> l) : limiter_(std::move(l)) {}
  Paced Wrap(httpd::ResponseWriter& w, const core::Context& ctx, const std::string& key, bool download) override {
    auto sink = std::make_unique<BodySink>(w);
    // key picks the limiter's flow, and download is passed through unchanged.
    auto [paced, finish] = limiter_->Wrap(*sink, ctx, key, download);
    return {std::make_unique<PacedWriter>(w, std::move(sink), std::move(paced)), std::move(finish)};
  }
 private:
  std::shared_ptr<upload::Limiter> limiter_;
};

}  // namespace

std::shared_ptr<UploadPacer> LimiterPacer(std::shared_ptr<upload::Limiter> limiter) {
  return std::make_shared<Pacer>(std::move(limiter));
}

}  // namespace pellucine::api
