#pragma once

#include "gen/GeneratedControl.h"

// The handlers a generated component binds on its own "$control" port, in binding order:
//   X(c, behaviour, LOCAL)   the handler alone answers: its call never runs on through the port's
//                            links into the children's handlers (the handler passes it on itself)
//   X(c, behaviour, SHARED)  the handler is one binding among those the port's links reach
// interrupt and setParameterAttribute are not in the table: they stay unbound.
#define TOLVEX_GENERATED_CONTROL_ROWS(X, c)                                                                            \
    X(c, configure, LOCAL)                                                                                             \
    X(c, init, LOCAL)                                                                                                  \
    X(c, interconnect, LOCAL)                                                                                          \
    X(c, reset, LOCAL)                                                                                                 \
    X(c, loadApplicationFile, LOCAL)                                                                                   \
    X(c, serializeState, LOCAL)                                                                                        \
    X(c, disconnect, LOCAL)                                                                                            \
    X(c, terminate, LOCAL)                                                                                             \
    X(c, populateVEXIMap, LOCAL)                                                                                       \
    X(c, step, LOCAL)                                                                                                  \
    X(c, getProperty, LOCAL)                                                                                           \
    X(c, bypass, SHARED)                                                                                               \
    X(c, run, SHARED)                                                                                                  \
    X(c, stop, SHARED)                                                                                                 \
    X(c, idle, SHARED)                                                                                                 \
    X(c, quit, SHARED)                                                                                                 \
    X(c, setSimulationEngine, SHARED)                                                                                  \
    X(c, message, SHARED)                                                                                              \
    X(c, callSimEngine, SHARED)

// Expanders over TOLVEX_GENERATED_CONTROL_ROWS; c is {handler class, handler context, port}, the
// class holding one function <behaviour>(void* context, arguments...) per row.
#define TOLVEX_CONTROL_BIND(c, name, local) TOLVEX_CONTROL_BIND_I(TOLVEX_CONTROL_ARGS c, name)
#define TOLVEX_CONTROL_ARGS(Handlers, handlers, port) Handlers, handlers, port
#define TOLVEX_CONTROL_BIND_I(...) TOLVEX_CONTROL_BIND_II(__VA_ARGS__)
#define TOLVEX_CONTROL_BIND_II(Handlers, handlers, port, name) gen::bindHandler<&Handlers::name>((port).name, handlers);
#define TOLVEX_CONTROL_MARK(c, name, local) TOLVEX_CONTROL_MARK_I(TOLVEX_CONTROL_ARGS c, name, local)
#define TOLVEX_CONTROL_MARK_I(...) TOLVEX_CONTROL_MARK_II(__VA_ARGS__)
#define TOLVEX_CONTROL_MARK_II(Handlers, handlers, port, name, local) TOLVEX_CONTROL_MARK_##local((port).name)
#define TOLVEX_CONTROL_MARK_LOCAL(connector) connector.setLocal(true);
#define TOLVEX_CONTROL_MARK_SHARED(connector)
