#include "classlib/InputWatch.h"

#include <qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <cstdlib>
#include <memory>
#include <vector>

// After Qt's headers.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace classlib {

namespace {

class Filter : public QAbstractNativeEventFilter {
 public:
  Filter(std::function<void(qint64)> sink, uint8_t opcode) : sink_(std::move(sink)), opcode_(opcode) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    // Qt hands a window's move or state change on once it has read the whole batch of events: an
    // input read after one in the same batch waits until then, so that it comes after it, as it
    // came from the server.
    if (kind == XCB_CONFIGURE_NOTIFY || kind == XCB_PROPERTY_NOTIFY) {
      Hold();
      return false;
    }
    if (kind != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != opcode_) return false;
    switch (generic->event_type) {
      case XCB_INPUT_RAW_BUTTON_PRESS:
      case XCB_INPUT_RAW_BUTTON_RELEASE: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        // The wheel moves no window.
        if (raw->detail < 4 || raw->detail > 7) Tell(raw->time);
        break;
      }
      case XCB_INPUT_RAW_KEY_PRESS:
      case XCB_INPUT_RAW_KEY_RELEASE:
        Tell(reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event)->time);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Hold() {
    if (held_) return;
    held_ = true;
    // A posted call runs once Qt has handed on the batch's window events.
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          held_ = false;
          std::vector<qint64> waiting;
          waiting.swap(waiting_);
          for (const qint64 time : waiting) sink_(time);
        },
        Qt::QueuedConnection);
  }
  void Tell(xcb_timestamp_t time) {
    if (held_)
      waiting_.push_back(time);
    else
      sink_(time);
  }

  std::function<void(qint64)> sink_;
  uint8_t opcode_;
  QObject context_;
  bool held_ = false;
  std::vector<qint64> waiting_;
};

}  // namespace

bool WatchInput(std::function<void(qint64 time)> sink) {
  static std::unique_ptr<Filter> filter;
  if (filter) return true;
  if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
  if (!extension || !extension->present) return false;
  // Qt announced its own version of the protocol on this connection already; asking for no lower
  // one keeps it, and the answer is what the server holds to for this client.
  xcb_input_xi_query_version_reply_t* version =
      xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 4), nullptr);
  const bool recent =
      version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
  std::free(version);
  if (!recent) return false;
  // A mask of its own for the master devices: Qt's masks for all devices on the root stay.
  struct {
    xcb_input_event_mask_t head;
    uint32_t mask;
  } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
  bool selected = false;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
       xcb_screen_next(&it)) {
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, it.data->root, 1, &select.head));
    selected |= !error;
    std::free(error);
  }
  if (!selected) return false;
  filter = std::make_unique<Filter>(std::move(sink), extension->major_opcode);
  QCoreApplication::instance()->installNativeEventFilter(filter.get());
  return true;
}

}  // namespace classlib
