#include "messagequeue.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

#include "binding.h"

namespace museload {

namespace {

constexpr uint16_t WM_KEYDOWN = 0x0100;
constexpr uint16_t WM_KEYUP = 0x0101;
constexpr uint16_t WM_LBUTTONDOWN = 0x0201;
constexpr uint16_t WM_RBUTTONDOWN = 0x0204;
constexpr uint16_t WM_MBUTTONDOWN = 0x0207;
constexpr uint16_t PM_REMOVE = 1;

// Polling reaches for the toolkit's events at most this often, so the engine's tight wait
// loop stays cheap while the window still repaints smoothly.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

std::vector<QPointer<QWidget>> handles;  // handle n stands for handles[n - 1]
std::deque<Msg> queue;
std::chrono::steady_clock::time_point next_pump;
QObject* transfer_input = nullptr;  // the TransferInput in force

void pump_when_due() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_pump) return;
  next_pump = now + kPumpInterval;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool take(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last, bool remove) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if ((hwnd != 0 && it->hwnd != hwnd) || it->message < first || it->message > last) continue;
    *msg = *it;
    if (remove) queue.erase(it);
    return true;
  }
  return false;
}

int16_t peek_message(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last, uint16_t remove) {
  if (take(msg, hwnd, first, last, remove & PM_REMOVE)) return 1;
  pump_when_due();
  return take(msg, hwnd, first, last, remove & PM_REMOVE) ? 1 : 0;
}

int16_t get_message(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last) {
  while (!take(msg, hwnd, first, last, true)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return 1;
}

enum class Input {
  none,     // not input: goes through
  passing,  // the pointer passing over a widget: goes through unless aimed at the watched one
  held,     // waits for the end of the transfer unless aimed at the watched one
};

Input input_kind(QEvent::Type type) {
  switch (type) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
      return Input::passing;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
      return Input::held;
    default:
      return Input::none;
  }
}

// The message a button or key event makes for the window it is aimed at, or 0 for none.
uint16_t message_for(const QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      return WM_KEYDOWN;
    case QEvent::KeyRelease:
      return WM_KEYUP;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      break;
    default:
      return 0;
  }
  const Qt::MouseButton button = static_cast<const QMouseEvent*>(event)->button();
  const uint16_t down = button == Qt::LeftButton     ? WM_LBUTTONDOWN
                        : button == Qt::RightButton  ? WM_RBUTTONDOWN
                        : button == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                     : 0;
  if (down == 0) return 0;
  // Each button's messages come as down, up, double click.
  return event->type() == QEvent::MouseButtonPress     ? down
         : event->type() == QEvent::MouseButtonRelease ? down + 1
                                                       : down + 2;
}

QWidget* widget_of(const QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == window) return widget;
  }
  return nullptr;
}

// The widget the user aims `event` at. Window-level pointer events and every button release
// go to the widget under the pointer (a release counts where it happens, not where the
// button went down); key events reach the window's focus widget.
QWidget* target_of(QObject* receiver, const QEvent* event) {
  const bool at_window = receiver->isWindowType();
  QWidget* widget = at_window                  ? widget_of(static_cast<QWindow*>(receiver))
                    : receiver->isWidgetType() ? static_cast<QWidget*>(receiver)
                                               : nullptr;
  if (widget == nullptr) return nullptr;
  const QEvent::Type type = event->type();
  if (at_window && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
    return QApplication::focusWidget();
  }
  if (!event->isSinglePointEvent() || (!at_window && type != QEvent::MouseButtonRelease)) {
    return widget;
  }
  QWidget* window = widget->window();
  const QPointF global = static_cast<const QSinglePointEvent*>(event)->globalPosition();
  const QPoint at = window->mapFromGlobal(global.toPoint());
  if (!window->rect().contains(at)) return nullptr;
  QWidget* child = window->childAt(at);
  return child != nullptr ? child : window;
}

// What it takes to deliver `event` again later. A mouse event is kept as its values and made
// anew just before it goes: a pointer event shares its point with the pointing device, whose
// next event moves it on, so a held release would otherwise come back where the pointer went
// since (over Cancel, say) and count as a release there.
std::function<QEvent*()> replay_of(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<const QMouseEvent*>(event);
      return [type = mouse->type(), at = mouse->position(), scene = mouse->scenePosition(),
              global = mouse->globalPosition(), button = mouse->button(),
              buttons = mouse->buttons(), modifiers = mouse->modifiers(),
              device = mouse->pointingDevice(), time = mouse->timestamp()] {
        auto* made = new QMouseEvent(type, at, scene, global, button, buttons, modifiers, device);
        made->setTimestamp(time);
        return made;
      };
    }
    default: {
      std::shared_ptr<const QEvent> copy(event->clone());
      return [copy] { return copy->clone(); };
    }
  }
}

// Held input on its way back: delivered in order through the event queue, each event made
// just before it is sent.
const QEvent::Type kReplay = static_cast<QEvent::Type>(QEvent::registerEventType());

struct Replay : QEvent {
  Replay(QObject* to, std::function<QEvent*()> make_event)
      : QEvent(kReplay), receiver(to), make(std::move(make_event)) {}
  QPointer<QObject> receiver;
  std::function<QEvent*()> make;
};

class Replayer : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != kReplay) return QObject::event(event);
    auto* replay = static_cast<Replay*>(event);
    if (!replay->receiver) return true;
    const std::unique_ptr<QEvent> held(replay->make());
    QCoreApplication::sendEvent(replay->receiver, held.get());
    return true;
  }
};

Replayer* replayer() {
  static Replayer* one = [] {
    auto* made = new Replayer;
    made->setParent(QCoreApplication::instance());
    return made;
  }();
  return one;
}

Msg record(uint16_t message, QWidget* watched, const QEvent* event) {
  Msg msg{};
  msg.hwnd = window_handle(watched);
  msg.message = message;
  msg.time = static_cast<uint32_t>(static_cast<const QInputEvent*>(event)->timestamp());
  if (event->isSinglePointEvent()) {
    const QPoint global = static_cast<const QSinglePointEvent*>(event)->globalPosition().toPoint();
    const QPoint local = watched->mapFromGlobal(global);
    msg.lParam =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(local.y())) << 16 |
                             static_cast<uint16_t>(local.x()));
    msg.x = static_cast<int16_t>(global.x());
    msg.y = static_cast<int16_t>(global.y());
  }
  return msg;
}

}  // namespace

uint16_t window_handle(QWidget* widget) {
  for (size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == widget) return static_cast<uint16_t>(i + 1);
  }
  handles.emplace_back(widget);
  return static_cast<uint16_t>(handles.size());
}

void register_message_queue() {
  register_user_module(get_message, peek_message);
}

void wait_for_message(int longest_ms) {
  // The timer only ends the wait: the wait returns once something has been handled.
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(longest_ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void end_transfer_input() {
  if (transfer_input != nullptr) QCoreApplication::instance()->removeEventFilter(transfer_input);
}

TransferInput::TransferInput(QWidget* watched) : watched_(watched) {
  queue.clear();
  next_pump = std::chrono::steady_clock::now();
  QCoreApplication::instance()->installEventFilter(this);
  transfer_input = this;
}

TransferInput::~TransferInput() {
  transfer_input = nullptr;
  QCoreApplication::instance()->removeEventFilter(this);
  queue.clear();
  for (auto& [receiver, make] : held_) {
    if (!receiver) continue;
    // Input for a window the user closed has nowhere to go.
    const QWidget* widget = receiver->isWindowType()
                                ? widget_of(static_cast<QWindow*>(receiver.data()))
                                : qobject_cast<QWidget*>(receiver.data());
    if (widget != nullptr && closed(widget->window())) continue;
    QCoreApplication::postEvent(replayer(), new Replay(receiver, std::move(make)));
  }
  for (const QPointer<QWidget>& window : closing_) {
    if (window) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
  }
}

bool TransferInput::closed(const QWidget* window) const {
  return std::any_of(closing_.begin(), closing_.end(),
                     [window](const QPointer<QWidget>& closing) { return closing == window; });
}

bool TransferInput::eventFilter(QObject* receiver, QEvent* event) {
  if (event->type() == QEvent::Close && receiver->isWindowType() && event->spontaneous()) {
    // The user closing a window waits for the end of the transfer like any other input.
    closing_.emplace_back(widget_of(static_cast<QWindow*>(receiver)));
    event->ignore();
    return true;
  }
  const Input kind = input_kind(event->type());
  if (kind == Input::none) return false;
  QWidget* target = target_of(receiver, event);
  if (watched_ && target != nullptr && (target == watched_ || watched_->isAncestorOf(target))) {
    if (const uint16_t message = message_for(event))
      queue.push_back(record(message, watched_, event));
    return true;
  }
  if (kind == Input::passing) return false;
  held_.emplace_back(receiver, replay_of(event));
  return true;
}

}  // namespace museload
