#pragma once

#include <cstdint>

// The board-wide parameter ids: P(identifier, id, "name"). A name keeps one id in every component type
// that has it (the card's `diagnostics` has an id of its own), and no id has two names; component and
// filter tables name their parameters by identifier.
#define TOLVEX_PARAMETER_IDS(P)                                                                                        \
    P(diagnostics, 0x10000000, "diagnostics")                                                                          \
    P(disable_visualisation, 0x10000001, "disable_visualisation")                                                      \
    P(platform_name, 0x10000002, "platform_name")                                                                      \
    P(cluster0_name, 0x10000003, "cluster0_name")                                                                      \
    P(css_spec, 0x10000004, "css_spec")                                                                                \
    P(display_poreset_button, 0x10000005, "display_poreset_button")                                                    \
    P(num_cps, 0x10000006, "num_cps")                                                                                  \
    P(scp_name, 0x10000007, "scp_name")                                                                                \
    P(cpu_clk_frequency, 0x10000008, "cpu_clk_frequency")                                                              \
    P(size, 0x10000009, "size")                                                                                        \
    P(div, 0x1000000A, "div")                                                                                          \
    P(mul, 0x1000000B, "mul")                                                                                          \
    P(fill1, 0x1000000C, "fill1")                                                                                      \
    P(fill2, 0x1000000D, "fill2")                                                                                      \
    P(trapwrite, 0x1000000E, "trapwrite")                                                                              \
    P(model_blocklock, 0x1000000F, "model_blocklock")                                                                  \
    P(unphysical_writes, 0x10000010, "unphysical_writes")                                                              \
    P(enable_read_status_logic, 0x10000011, "enable_read_status_logic")                                                \
    P(PERIPHBASE, 0x10000012, "PERIPHBASE")                                                                            \
    P(cpu0_semihosting_heap_base, 0x10000013, "cpu0.semihosting-heap_base")                                            \
    P(cpu0_semihosting_heap_limit, 0x10000014, "cpu0.semihosting-heap_limit")                                          \
    P(cpu0_semihosting_stack_base, 0x10000015, "cpu0.semihosting-stack_base")                                          \
    P(cpu0_semihosting_stack_limit, 0x10000016, "cpu0.semihosting-stack_limit")                                        \
    P(cpu1_semihosting_heap_base, 0x10000017, "cpu1.semihosting-heap_base")                                            \
    P(cpu1_semihosting_heap_limit, 0x10000018, "cpu1.semihosting-heap_limit")                                          \
    P(cpu1_semihosting_stack_base, 0x10000019, "cpu1.semihosting-stack_base")                                          \
    P(cpu1_semihosting_stack_limit, 0x1000001A, "cpu1.semihosting-stack_limit")                                        \
    P(cpu2_semihosting_heap_base, 0x1000001B, "cpu2.semihosting-heap_base")                                            \
    P(cpu2_semihosting_heap_limit, 0x1000001C, "cpu2.semihosting-heap_limit")                                          \
    P(cpu2_semihosting_stack_base, 0x1000001D, "cpu2.semihosting-stack_base")                                          \
    P(cpu2_semihosting_stack_limit, 0x1000001E, "cpu2.semihosting-stack_limit")                                        \
    P(cpu3_semihosting_heap_base, 0x1000001F, "cpu3.semihosting-heap_base")                                            \
    P(cpu3_semihosting_heap_limit, 0x10000020, "cpu3.semihosting-heap_limit")                                          \
    P(cpu3_semihosting_stack_base, 0x10000021, "cpu3.semihosting-stack_base")                                          \
    P(cpu3_semihosting_stack_limit, 0x10000022, "cpu3.semihosting-stack_limit")                                        \
    P(REGFILEBASE, 0x10000023, "REGFILEBASE")                                                                          \
    P(base_frequency, 0x10000024, "base_frequency")                                                                    \
    P(non_arch_start_at_default, 0x10000025, "non_arch_start_at_default")                                              \
    P(readonly_is_WI, 0x10000026, "readonly_is_WI")                                                                    \
    P(use_real_time, 0x10000027, "use_real_time")                                                                      \
    P(NONSECURE, 0x10000028, "NONSECURE")                                                                              \
    P(frame_security, 0x10000029, "frame_security")                                                                    \
    P(abort_on_reads, 0x1000002A, "abort_on_reads")                                                                    \
    P(abort_on_writes, 0x1000002B, "abort_on_writes")                                                                  \
    P(warning, 0x1000002C, "warning")                                                                                  \
    P(num_timers, 0x1000002D, "num_timers")                                                                            \
    P(cntel0acr_implemented, 0x1000002E, "cntel0acr_implemented")                                                      \
    P(bypass_ctlbase, 0x1000002F, "bypass_ctlbase")                                                                    \
    P(product_id, 0x10000030, "product_id")                                                                            \
    P(cache_state_modelled, 0x10000031, "cache-state_modelled")                                                        \
    P(ASSOCIATIVITY, 0x10000032, "ASSOCIATIVITY")                                                                      \
    P(CACHEID, 0x10000033, "CACHEID")                                                                                  \
    P(WAYSIZE, 0x10000034, "WAYSIZE")                                                                                  \
    P(CFGBIGEND, 0x10000035, "CFGBIGEND")                                                                              \
    P(LOCKDOWN_BY_MASTER, 0x10000036, "LOCKDOWN_BY_MASTER")                                                            \
    P(LOCKDOWN_BY_LINE, 0x10000037, "LOCKDOWN_BY_LINE")                                                                \
    P(delay_cache_miss, 0x10000038, "delay_cache_miss")                                                                \
    P(delay_cache_hit, 0x10000039, "delay_cache_hit")                                                                  \
    P(delay_cache_perbeat, 0x1000003A, "delay_cache_perbeat")                                                          \
    P(line_count, 0x1000003B, "line_count")                                                                            \
    P(line_size, 0x1000003C, "line_size")                                                                              \
    P(warn_on_reads, 0x1000003D, "warn_on_reads")                                                                      \
    P(warn_on_writes, 0x1000003E, "warn_on_writes")                                                                    \
    P(read_data, 0x1000003F, "read_data")                                                                              \
    P(RTCDR_reset_value, 0x10000040, "RTCDR_reset_value")                                                              \
    P(RTCDR_use_current_time, 0x10000041, "RTCDR_use_current_time")                                                    \
    P(vinithi, 0x10000042, "vinithi")                                                                                  \
    P(teinit, 0x10000043, "teinit")                                                                                    \
    P(cfgend, 0x10000044, "cfgend")                                                                                    \
    P(num_cores, 0x10000045, "num_cores")                                                                              \
    P(num_exp_mst, 0x10000046, "num_exp_mst")                                                                          \
    P(num_exp_slv, 0x10000047, "num_exp_slv")                                                                          \
    P(ocvm, 0x10000048, "ocvm")                                                                                        \
    P(cnvm, 0x10000049, "cnvm")                                                                                        \
    P(cvm, 0x1000004A, "cvm")                                                                                          \
    P(soc_id, 0x1000004B, "soc_id")                                                                                    \
    P(iidr, 0x1000004C, "iidr")                                                                                        \
    P(clock_rate, 0x1000004D, "clock_rate")                                                                            \
    P(baud_rate, 0x1000004E, "baud_rate")                                                                              \
    P(uart_enable, 0x1000004F, "uart_enable")                                                                          \
    P(untimed_fifos, 0x10000050, "untimed_fifos")                                                                      \
    P(out_file, 0x10000051, "out_file")                                                                                \
    P(in_file, 0x10000052, "in_file")                                                                                  \
    P(unbuffered_output, 0x10000053, "unbuffered_output")                                                              \
    P(in_file_escape_sequence, 0x10000054, "in_file_escape_sequence")                                                  \
    P(shutdown_on_eot, 0x10000055, "shutdown_on_eot")                                                                  \
    P(shutdown_tag, 0x10000056, "shutdown_tag")                                                                        \
    P(enable_dc4, 0x10000057, "enable_dc4")                                                                            \
    P(revision, 0x10000058, "revision")                                                                                \
    P(flow_ctrl_mask_en, 0x10000059, "flow_ctrl_mask_en")                                                              \
    P(init_inputs, 0x1000005A, "init_inputs")                                                                          \
    P(kx205_fifo_depth, 0x1000005B, "kx205_fifo_depth")                                                                \
    P(mmc_diagnostics, 0x1000005C, "diagnostics")                                                                      \
    P(p_mmc_file, 0x1000005D, "p_mmc_file")                                                                            \
    P(p_prodName, 0x1000005E, "p_prodName")                                                                            \
    P(p_prodRev, 0x1000005F, "p_prodRev")                                                                              \
    P(p_manid, 0x10000060, "p_manid")                                                                                  \
    P(p_OEMid, 0x10000061, "p_OEMid")                                                                                  \
    P(p_sernum, 0x10000062, "p_sernum")                                                                                \
    P(p_fast_access, 0x10000063, "p_fast_access")                                                                      \
    P(force_sector_addressing, 0x10000064, "force_sector_addressing")                                                  \
    P(card_type, 0x10000065, "card_type")                                                                              \
    P(trap_key, 0x10000066, "trap_key")                                                                                \
    P(rate_limit_enable, 0x10000067, "rate_limit-enable")                                                              \
    P(window_title, 0x10000068, "window_title")                                                                        \
    P(cluster1_name, 0x10000069, "cluster1_name")                                                                      \
    P(mcp_name, 0x1000006A, "mcp_name")                                                                                \
    P(delay_ms, 0x1000006B, "delay_ms")                                                                                \
    P(recordingFileName, 0x1000006C, "recordingFileName")                                                              \
    P(playbackFileName, 0x1000006D, "playbackFileName")                                                                \
    P(recordingTimeBase, 0x1000006E, "recordingTimeBase")                                                              \
    P(verbose, 0x1000006F, "verbose")                                                                                  \
    P(checkInstructionCount, 0x10000070, "checkInstructionCount")

namespace gen {

// One row of the id table.
struct ParameterIdRow {
    uint32_t id;
    const char* name;
};

namespace param {
#define TOLVEX_PARAMETER_ID_ROW(ident, value, text) inline constexpr ParameterIdRow ident{value, text};
TOLVEX_PARAMETER_IDS(TOLVEX_PARAMETER_ID_ROW)
#undef TOLVEX_PARAMETER_ID_ROW
} // namespace param

// Filter-entry treatment bits over a child's id.
inline constexpr uint32_t kDerivedByParent = 0x40000000;
inline constexpr uint32_t kFixedByParent = 0x80000000;

// The row of an id, or null for an id the board does not assign.
const ParameterIdRow* findParameterId(uint32_t id);

} // namespace gen
