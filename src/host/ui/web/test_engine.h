#pragma once

#include <memory>
#include <vector>

#include "host/ui/web/web_view_engine.h"

namespace host {

// An engine that renders nothing and remembers every command it was sent, in
// order: the default engine (views show their text version) and the one tests
// inspect.
class TestEngine : public WebViewEngine {
  public:
    using Log = std::vector<WebViewCommand>;

    TestEngine() : log_(std::make_shared<Log>()) {}
    // Shares the log so a test can read it after the engine moved into a view.
    explicit TestEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    bool renders() const override { return false; }
    void send(WebViewCommand command) override { log_->push_back(std::move(command)); }
    void set_viewport(const QRectF& rect, qreal scale) override {
        viewport_ = rect;
        scale_ = scale;
    }
    void draw(Canvas&, const Theme&) override {}
    WebInputResult handle_event(const InputEvent&) override { return {}; }
    bool needs_animation_frame() const override { return false; }
    void frame_done() override {}

    const Log& sent() const { return *log_; }
    std::shared_ptr<Log> log() const { return log_; }
    QRectF viewport() const { return viewport_; }
    qreal scale() const { return scale_; }

  private:
    std::shared_ptr<Log> log_;
    QRectF viewport_;
    qreal scale_ = 1;
};

}  // namespace host
