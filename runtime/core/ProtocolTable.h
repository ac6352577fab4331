#pragma once

#include "runtime/core/Delegate.h"
#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/core/ZeroResult.h"

#include <tuple>
#include <type_traits>
#include <utility>

// A protocol is declared once as a table of macros, named <TABLE>_ROWS, <TABLE>_ID and <TABLE>_DEFAULTS:
//
//   #define <TABLE>_ROWS(X, c)   X(c, name, Kind, Result, (Arg1, Arg2)) ...   in declaration order
//   #define <TABLE>_ID           "TAV::ns.Name" or ""
//   #define <TABLE>_DEFAULTS(IGNORE, FORWARD, c)   IGNORE(c, name)  FORWARD(c, name, target) ...
//
// Kind is SlaveConnector, MasterConnector or PeerConnector; c is passed through to X unchanged.
// An argument list names at most five types, none with a comma outside parentheses. IGNORE makes a
// default body that does nothing; FORWARD one that calls `target` on the same port with the same
// arguments followed by zeros for the target's further arguments.
//
// Hand-written port classes expand the rows with TOLVEX_PORT_MEMBER and TOLVEX_PORT_ADD, in their own
// order where a table also gives per-behaviour row macros.

#define TOLVEX_PP_CAT(a, b) TOLVEX_PP_CAT_I(a, b)
#define TOLVEX_PP_CAT_I(a, b) a##b
#define TOLVEX_PP_SECOND(a, b, ...) b
#define TOLVEX_PP_CHECK(...) TOLVEX_PP_SECOND(__VA_ARGS__, 0, ~)
#define TOLVEX_PP_EMPTY_PROBE_ ~, 1
// 1 when the list is empty; its first token, if any, is an identifier or keyword.
#define TOLVEX_PP_IS_EMPTY(...) TOLVEX_PP_IS_EMPTY_I(__VA_ARGS__, ~)
#define TOLVEX_PP_IS_EMPTY_I(first, ...) TOLVEX_PP_CHECK(TOLVEX_PP_CAT_I(TOLVEX_PP_EMPTY_PROBE_, first))
#define TOLVEX_PP_COUNT(...) TOLVEX_PP_COUNT_I(__VA_ARGS__, 5, 4, 3, 2, 1, ~)
#define TOLVEX_PP_COUNT_I(a1, a2, a3, a4, a5, n, ...) n
#define TOLVEX_PP_ARITY(...) TOLVEX_PP_CAT(TOLVEX_PP_ARITY_, TOLVEX_PP_IS_EMPTY(__VA_ARGS__))(__VA_ARGS__)
#define TOLVEX_PP_ARITY_1(...) 0
#define TOLVEX_PP_ARITY_0(...) TOLVEX_PP_COUNT(__VA_ARGS__)

// "(A1, A2)" -> "A1 a1, A2 a2" and "std::forward<A1>(a1), std::forward<A2>(a2)".
#define TOLVEX_PP_PARAMS(args) TOLVEX_PP_CAT(TOLVEX_PP_PARAMS_, TOLVEX_PP_ARITY args) args
#define TOLVEX_PP_PARAMS_0()
#define TOLVEX_PP_PARAMS_1(A1) A1 a1
#define TOLVEX_PP_PARAMS_2(A1, A2) A1 a1, A2 a2
#define TOLVEX_PP_PARAMS_3(A1, A2, A3) A1 a1, A2 a2, A3 a3
#define TOLVEX_PP_PARAMS_4(A1, A2, A3, A4) A1 a1, A2 a2, A3 a3, A4 a4
#define TOLVEX_PP_PARAMS_5(A1, A2, A3, A4, A5) A1 a1, A2 a2, A3 a3, A4 a4, A5 a5
#define TOLVEX_PP_FORWARD(args) TOLVEX_PP_CAT(TOLVEX_PP_FORWARD_, TOLVEX_PP_ARITY args) args
#define TOLVEX_PP_FORWARD_0()
#define TOLVEX_PP_FORWARD_1(A1) std::forward<A1>(a1)
#define TOLVEX_PP_FORWARD_2(A1, A2) std::forward<A1>(a1), std::forward<A2>(a2)
#define TOLVEX_PP_FORWARD_3(A1, A2, A3) std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3)
#define TOLVEX_PP_FORWARD_4(A1, A2, A3, A4)                                                                            \
    std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3), std::forward<A4>(a4)
#define TOLVEX_PP_FORWARD_5(A1, A2, A3, A4, A5)                                                                        \
    std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3), std::forward<A4>(a4), std::forward<A5>(a5)

// Row expanders for port classes.
#define TOLVEX_PORT_MEMBER(c, name, kind, R, args) kl::kind<R args> name;
#define TOLVEX_PORT_ADD(c, name, kind, R, args) addBehaviour(#name, &name);
#define TOLVEX_NO_DEFAULTS(IGNORE, FORWARD, c)

namespace kl {
namespace detail {

// A default body that does nothing and yields the zero result.
template <class Signature>
struct IgnoreCall;

template <class R, class... A>
struct IgnoreCall<R(A...)> {
    static R call(void*, Passed<A>...)
    {
        if constexpr (!std::is_void_v<R>)
            return ZeroResult<R>::value();
    }
};

// A default body that calls connector Target of the same port with the caller's arguments followed by
// a zero of each further argument type of Target.
template <class Port, auto Target, class Signature>
struct ForwardWithZeros;

template <class Port, class Connector, Connector Port::*Target, class R, class... A>
struct ForwardWithZeros<Port, Target, R(A...)> {
    using TargetSignature = typename Connector::Signature;

    template <class TR, class... TA>
    struct Tail;
    template <class TR, class... TA>
    struct Tail<TR(TA...)> {
        static_assert(sizeof...(TA) >= sizeof...(A), "the target takes fewer arguments");
        template <size_t... I>
        static auto zeros(std::index_sequence<I...>)
        {
            using All = std::tuple<TA...>;
            return std::make_tuple(std::tuple_element_t<sizeof...(A) + I, All>{}...);
        }
        static auto zeros() { return zeros(std::make_index_sequence<sizeof...(TA) - sizeof...(A)>()); }
    };

    static R call(void* port, Passed<A>... args)
    {
        Connector& target = static_cast<Port*>(port)->*Target;
        return std::apply([&](auto... extra) -> R { return target(std::forward<Passed<A>>(args)..., extra...); },
                          Tail<TargetSignature>::zeros());
    }
};

inline void setGeneratedProtocolID(Port& port, const char* id)
{
    // Protocols without an identifier keep the empty one the port starts with.
    if (id[0] != '\0')
        port.setProtocolID(id);
}

} // namespace detail
} // namespace kl

#define TOLVEX_PORT_IGNORE_DEFAULT(Self, name)                                                                         \
    name.addPrecallBinding(kl::Delegate::make(this, &kl::detail::IgnoreCall<decltype(Self::name)::Signature>::call));
#define TOLVEX_PORT_FORWARD_DEFAULT(Self, name, target)                                                                \
    name.addPrecallBinding(kl::Delegate::make(                                                                         \
        this, &kl::detail::ForwardWithZeros<Self, &Self::target, decltype(Self::name)::Signature>::call));

#define TOLVEX_GP_PURE(Proto, name, kind, R, args) virtual R name(TOLVEX_PP_PARAMS(args)) = 0;
#define TOLVEX_GP_OVERRIDE(Proto, name, kind, R, args) R name(TOLVEX_PP_PARAMS(args)) override;
#define TOLVEX_GP_DEFINE(Proto, name, kind, R, args)                                                                   \
    inline R protocol_##Proto##__Implementation::name(TOLVEX_PP_PARAMS(args))                                          \
    {                                                                                                                  \
        return port_->name.passOn(TOLVEX_PP_FORWARD(args));                                                            \
    }

// The three classes of a generated protocol: the abstract `protocol_<Proto>`, and in the board's
// namespace its implementation inside a port and the port class `<Proto>_1F`.
#define TOLVEX_GENERATED_PROTOCOL(Proto, TABLE)                                                                        \
    class protocol_##Proto {                                                                                           \
    public:                                                                                                            \
        virtual ~protocol_##Proto() {}                                                                                 \
        TABLE##_ROWS(TOLVEX_GP_PURE, Proto)                                                                            \
    };                                                                                                                 \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    class Proto##_1F;                                                                                                  \
    class protocol_##Proto##__Implementation : public ::protocol_##Proto {                                             \
    public:                                                                                                            \
        explicit protocol_##Proto##__Implementation(Proto##_1F* port) : port_(port) {}                                 \
        ~protocol_##Proto##__Implementation() override {}                                                              \
        TABLE##_ROWS(TOLVEX_GP_OVERRIDE, Proto)                                                                        \
                                                                                                                       \
            private : Proto##_1F* port_;                                                                               \
    };                                                                                                                 \
    class Proto##_1F : public kl::Port {                                                                               \
    public:                                                                                                            \
        static constexpr const char* kProtocolId = TABLE##_ID;                                                         \
        Proto##_1F() : implementation_(this)                                                                           \
        {                                                                                                              \
            TABLE##_ROWS(TOLVEX_PORT_ADD, Proto) kl::detail::setGeneratedProtocolID(*this, TABLE##_ID);                \
            TABLE##_DEFAULTS(TOLVEX_PORT_IGNORE_DEFAULT, TOLVEX_PORT_FORWARD_DEFAULT, Proto##_1F)                      \
        }                                                                                                              \
        ~Proto##_1F() override {}                                                                                      \
        Proto##_1F(const Proto##_1F&) = delete;                                                                        \
        Proto##_1F& operator=(const Proto##_1F&) = delete;                                                             \
                                                                                                                       \
        ::protocol_##Proto& protocol() { return implementation_; }                                                     \
                                                                                                                       \
        TABLE##_ROWS(TOLVEX_PORT_MEMBER, Proto)                                                                        \
                                                                                                                       \
            private : protocol_##Proto##__Implementation implementation_;                                              \
    };                                                                                                                 \
    TABLE##_ROWS(TOLVEX_GP_DEFINE, Proto)                                                                              \
    }
