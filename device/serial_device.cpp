// The seam's one dispatch: each call goes to the transport of the handle it
// is given. The transport is fixed when open_device makes the handle: a
// network name gives a network port (device/network/), whose handle
// designates its connection, a USB identity the local line it resolves to,
// and every other name a local line of this platform (device/serial/). The set is closed; a capability that every
// transport gains (a receiving side, say) is one more call here and one per
// transport.
#include "device/serial_device.h"

#include <memory>

#include "device/network/network_port.h"
#include "device/reception.h"
#include "device/serial/local_line.h"
#include "device/serial/usb_identity.h"
#include "device/traffic_log.h"

namespace serial {

namespace {

open_result named(open_result opened, const char* path) {
    if (opened.failure == open_failure::none && opened.device_path.empty()) opened.device_path = path;
    return opened;
}

}  // namespace

open_result open_device(const char* path) {
    if (network::is_network_name(path)) return named(network::open(path), path);
    if (usb_identity::is_usb_name(path)) {
        // Without the whole list no name can be said to match nothing.
        std::vector<port_entry> ports;
        const device_status listed = list_ports(ports);
        if (!listed.ok) {
            open_result failed;
            failed.failure = open_failure::other;
            failed.reason = listed.reason;
            return failed;
        }
        usb_identity::resolution found = usb_identity::resolve(path, ports);
        if (found.failure != open_failure::none) {
            open_result refused;
            refused.failure = found.failure;
            refused.reason = found.reason;
            refused.present = found.present;
            return refused;
        }
        const std::string found_path = make_named_path(found.path.c_str());
        open_result opened = named(local_line::open_device(found_path.c_str()), found_path.c_str());
        opened.resolved_path = found.path;
        return opened;
    }
    return named(local_line::open_device(path), path);
}

bool is_network_port(device_handle device) { return network::connection_of(device) != nullptr; }

line_result apply_line_format(device_handle device, const line_format& format) {
    if (network::connection* port = network::connection_of(device)) return network::apply_line_format(*port, format);
    return local_line::apply_line_format(device, format);
}

device_status set_timeouts(device_handle device, const timeouts& limits) {
    // A network port bounds each wait by the limits it is called with.
    if (network::connection_of(device) != nullptr) return {};
    return local_line::set_timeouts(device, limits);
}

namespace {

transfer_result read_from(device_handle device, unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    if (network::connection* port = network::connection_of(device)) return network::read(*port, buffer, count, limits);
    return local_line::read_device(device, buffer, count, limits);
}

transfer_result available_from(device_handle device, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms,
                               const timeouts& port_limits) {
    if (network::connection* port = network::connection_of(device)) {
        return network::read_available(*port, buffer, count, wait_ms);
    }
    return local_line::read_available(device, buffer, count, wait_ms, port_limits);
}

transfer_result write_to(device_handle device, const unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    if (network::connection* port = network::connection_of(device)) return network::write(*port, buffer, count, limits);
    return local_line::write_device(device, buffer, count, limits);
}

// The receiving side's source of a device, whose takes go to the traffic log.
class logged_source : public receive_source {
   public:
    logged_source(device_handle device, std::unique_ptr<receive_source> source)
        : device_(device), source_(std::move(source)) {}
    void wait_for_input() override { source_->wait_for_input(); }
    void wake() override { source_->wake(); }
    transfer_result take_now(unsigned char* into, std::uint32_t count) override {
        const transfer_result got = source_->take_now(into, count);
        log_traffic(device_, traffic_direction::received, into, got.count);
        return got;
    }
    void arm() override { source_->arm(); }
    void share(receive_buffer& buffer, std::size_t limit) override { source_->share(buffer, limit); }
    void stand_aside(receive_buffer& buffer) override {
        const std::size_t before = buffer.size();
        source_->stand_aside(buffer);
        if (buffer.size() > before) {
            log_traffic(device_, traffic_direction::received, buffer.data() + before, buffer.size() - before);
        }
    }

   private:
    device_handle device_;
    std::unique_ptr<receive_source> source_;
};

}  // namespace

// Traffic log: bytes are logged here, as they leave the seam and as they come into it.
transfer_result read_device(device_handle device, unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    const transfer_result got = read_from(device, buffer, count, limits);
    log_traffic(device, traffic_direction::received, buffer, got.count);
    return got;
}

transfer_result read_available(device_handle device, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms,
                               const timeouts& port_limits) {
    const transfer_result got = available_from(device, buffer, count, wait_ms, port_limits);
    log_traffic(device, traffic_direction::received, buffer, got.count);
    return got;
}

transfer_result write_device(device_handle device, const unsigned char* buffer, std::uint32_t count,
                             const timeouts& limits) {
    const transfer_result sent = write_to(device, buffer, count, limits);
    log_traffic(device, traffic_direction::sent, buffer, sent.count);
    return sent;
}

device_status get_queue_status(device_handle device, queue_status& status) {
    if (network::connection* port = network::connection_of(device)) return network::get_queue_status(*port, status);
    return local_line::get_queue_status(device, status);
}

device_status flush_device(device_handle device) {
    if (network::connection* port = network::connection_of(device)) return network::flush(*port);
    return local_line::flush_device(device);
}

device_status close_device(device_handle device) {
    stop_traffic_log(device);
    if (network::connection* port = network::connection_of(device)) return network::close(*port);
    return local_line::close_device(device);
}

device_status get_modem_lines(device_handle device, modem_lines& lines) {
    if (network::connection* port = network::connection_of(device)) return network::get_modem_lines(*port, lines);
    return local_line::get_modem_lines(device, lines);
}

device_status set_control_line(device_handle device, control_line line, bool on) {
    if (network::connection* port = network::connection_of(device)) return network::set_control_line(*port, line, on);
    return local_line::set_control_line(device, line, on);
}

device_status send_break(device_handle device, std::uint32_t milliseconds) {
    if (network::connection* port = network::connection_of(device)) return network::send_break(*port, milliseconds);
    return local_line::send_break(device, milliseconds);
}

std::unique_ptr<receive_source> make_receive_source(device_handle device) {
    std::unique_ptr<receive_source> source = network::connection_of(device) != nullptr
                                                 ? network::make_receive_source(*network::connection_of(device))
                                                 : local_line::make_receive_source(device);
    if (!source) return source;
    return std::make_unique<logged_source>(device, std::move(source));
}

}  // namespace serial
