// The floor of the benchmark's Modbus row: libmodbus's modbus_read_registers
// in C, a read of 10 holding registers from unit 1, as fast as libmodbus
// goes round on the same line as portavo and pymodbus.
//   portavo-bench-modbus-floor DEVICE BAUD COUNT
// prints the mean round trip in microseconds.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <modbus.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: portavo-bench-modbus-floor DEVICE BAUD COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[3]);
    modbus_t* ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    if (ctx == nullptr || modbus_connect(ctx) == -1) {
        std::fprintf(stderr, "portavo-bench-modbus-floor: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(ctx, 1);
    uint16_t registers[10];
    for (int i = 0; i < 20; ++i) modbus_read_registers(ctx, 0, 10, registers);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (modbus_read_registers(ctx, 0, 10, registers) != 10) {
            std::fprintf(stderr, "portavo-bench-modbus-floor: %s\n", modbus_strerror(errno));
            return 1;
        }
    }
    const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f\n", elapsed / count);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
