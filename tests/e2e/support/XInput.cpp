/*
 * Sends synthetic pointer and key events to one top-level window of a given process, through the
 * XCB connection of the XDisplay member. findWindow() must succeed first, since it sets the target
 * window and the geometry that click(), pressKey() and sync() use. Each action advances a shared
 * event clock. sync() sends a window-manager ping stamped with that clock and polls for the
 * matching answer.
 */
#include "tests/e2e/support/XInput.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace e2e {

// display_ is declared before the other members, so it already exists when its connection, root
// and atoms are read here.
XInput::XInput()
    : connection_(display_.connection()), root_(display_.root()), pidAtom_(display_.atom("_NET_WM_PID")),
      protocolsAtom_(display_.atom("WM_PROTOCOLS")), pingAtom_(display_.atom("_NET_WM_PING"))
{
    // The ping's answer goes to the root window, to whoever watches its structure.
    if (connection_) {
        // Selecting StructureNotify on the root makes the server deliver the ping answer, which
        // the program sends to the root window, to this connection.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
}

XInput::~XInput() = default;

bool XInput::findWindow(pid_t pid)
{
    if (!connection_)
        return false;
    xcb_connection_t* c = connection_;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr);
    if (!tree)
        return false;
    // Only direct children of the root are searched; they are copied before the reply is freed.
    std::vector<xcb_window_t> windows(xcb_query_tree_children(tree),
                                      xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    std::free(tree);
    int bestArea = 0;
    for (xcb_window_t w : windows) {
        xcb_get_property_reply_t* property =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = property && xcb_get_property_value_length(property) == 4
            && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
        std::free(property);
        if (!ours)
            continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        // Among matching windows, the viewable one with the largest width times height wins; the
        // method returns true only if some window qualified.
        if (viewable && geometry && geometry->width * geometry->height > bestArea) {
            bestArea = geometry->width * geometry->height;
            window_ = w;
            geometry_ = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        }
        std::free(geometry);
    }
    return bestArea > 0;
}

void XInput::send(const void* event, uint32_t mask)
{
    // xcb_send_event takes the 32 bytes of a core event.
    char bytes[32] = {};
    std::memcpy(bytes, event, sizeof bytes);
    // Propagation is off, so the event goes to window_ itself, to the clients that select the mask
    // on it.
    xcb_send_event(connection_, 0, window_, mask, bytes);
    xcb_flush(connection_);
}

bool XInput::click(int x, int y)
{
    if (!connection_ || !window_)
        return false;
    // Advancing the clock 5000 ms per action keeps successive clicks apart; the press and release
    // then come 1 and 60 ms later.
    time_ += 5000;
    xcb_motion_notify_event_t motion{};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.time = time_;
    motion.root = root_;
    motion.event = window_;
    // Root coordinates add the window's origin: with the window at (100, 50), click(10, 20) sends
    // root (110, 70).
    motion.root_x = int16_t(geometry_.x() + x);
    motion.root_y = int16_t(geometry_.y() + y);
    motion.event_x = int16_t(x);
    motion.event_y = int16_t(y);
    motion.same_screen = 1;
    send(&motion, XCB_EVENT_MASK_POINTER_MOTION);
    xcb_button_press_event_t press{};
    press.response_type = XCB_BUTTON_PRESS;
    press.detail = 1;
    press.time = time_ + 1;
    press.root = root_;
    press.event = window_;
    press.root_x = motion.root_x;
    press.root_y = motion.root_y;
    press.event_x = motion.event_x;
    press.event_y = motion.event_y;
    press.same_screen = 1;
    send(&press, XCB_EVENT_MASK_BUTTON_PRESS);
    xcb_button_release_event_t release = press;
    release.response_type = XCB_BUTTON_RELEASE;
    release.time = time_ + 60;
    // The release carries button 1 in its state, because X reports the state from before the
    // event, when the button was down.
    release.state = XCB_BUTTON_MASK_1;
    send(&release, XCB_EVENT_MASK_BUTTON_RELEASE);
    return true;
}

uint8_t XInput::keycodeFor(uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, uint8_t(count)), nullptr);
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    uint8_t found = 0;
    // The break leaves only the inner loop, and the outer condition then ends the scan. The result
    // is the lowest matching keycode, or 0 when no keycode maps the keysym.
    for (int k = 0; k < count && !found; ++k)
        for (int s = 0; s < map->keysyms_per_keycode; ++s)
            if (syms[k * map->keysyms_per_keycode + s] == keysym) {
                found = uint8_t(first + k);
                break;
            }
    std::free(map);
    return found;
}

bool XInput::pressKey(uint32_t keysym)
{
    if (!connection_ || !window_)
        return false;
    const uint8_t code = keycodeFor(keysym);
    if (!code)
        return false;
    time_ += 5000;
    xcb_key_press_event_t press{};
    press.response_type = XCB_KEY_PRESS;
    press.detail = code;
    press.time = time_;
    press.root = root_;
    press.event = window_;
    press.same_screen = 1;
    send(&press, XCB_EVENT_MASK_KEY_PRESS);
    xcb_key_release_event_t release = press;
    release.response_type = XCB_KEY_RELEASE;
    release.time = time_ + 40;
    send(&release, XCB_EVENT_MASK_KEY_RELEASE);
    return true;
}

bool XInput::sync(int limitMs)
{
    if (!connection_ || !window_ || !pingAtom_)
        return false;
    time_ += 5000;
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window_;
    ping.type = protocolsAtom_;
    // A _NET_WM_PING message carries the protocol atom, a timestamp and the window; the answer
    // echoes the first two.
    ping.data.data32[0] = pingAtom_;
    ping.data.data32[1] = time_;
    ping.data.data32[2] = window_;
    send(&ping, XCB_EVENT_MASK_NO_EVENT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            bool answered = false;
            // Events sent with SendEvent have bit 0x80 set in response_type, so it is masked off.
            // The reply must carry this ping's timestamp, so answers to earlier pings are ignored,
            // and other events read here are dropped.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                answered = reply->data.data32[0] == pingAtom_ && reply->data.data32[1] == time_;
            }
            std::free(event);
            if (answered)
                return true;
        }
        if (xcb_connection_has_error(connection_))
            return false;
        // Polls every 5 ms until the deadline; a broken connection ends the wait early with false.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace e2e
