#pragma once

#include "trace/BypassTraceConsumer.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"
#include "trace/SizeAndPointer.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kl {

namespace emission {

template <class T>
struct IsBlock : std::false_type {
};
template <unsigned N>
struct IsBlock<size_and_pointer<N>> : std::true_type {
};

template <class T>
constexpr bool isText = std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

// One value into the record of the class being written.
template <class T>
void append(EventSourceBase& source, const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        append(source, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        source.appendField(uint8_t(value ? 1 : 0));
    } else if constexpr (IsBlock<T>::value) {
        source.appendField(uint32_t(value.size));
        source.appendFieldValue(value.pointer);
    } else if constexpr (isText<T>) {
        source.appendFieldValue(value ? value : "");
    } else if constexpr (std::is_pointer_v<T>) {
        source.appendFieldValue(static_cast<const void*>(value));
    } else if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
        source.appendField(int32_t(value));
    } else if constexpr (sizeof(T) == 1) {
        source.appendField(uint8_t(value));
    } else if constexpr (sizeof(T) == 2) {
        source.appendField(uint16_t(value));
    } else if constexpr (sizeof(T) == 4) {
        source.appendField(uint32_t(value));
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) == 8, "a trace value is an integer, text, pointer or block");
        source.appendField(uint64_t(value));
    }
}

// One value to the bypass printer, through the operation of its kind.
template <class T>
void print(BypassTraceConsumer& consumer, kr::BypassSourceState* state, uint32_t position, const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        print(consumer, state, position, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        consumer.putBool(state, position, value);
    } else if constexpr (IsBlock<T>::value) {
        consumer.putBlob(state, position, value.pointer, value.size);
    } else if constexpr (isText<T>) {
        consumer.putString(state, position, value ? value : "");
    } else if constexpr (std::is_pointer_v<T>) {
        consumer.putPointer(state, position, static_cast<const void*>(value));
    } else if constexpr (std::is_same_v<T, char>) {
        consumer.putInteger(state, position, value);
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        consumer.putInteger(state, position, value);
    } else if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1)
            consumer.putInteger(state, position, int8_t(value));
        else if constexpr (sizeof(T) == 2)
            consumer.putInteger(state, position, int16_t(value));
        else if constexpr (sizeof(T) == 4)
            consumer.putInteger(state, position, int32_t(value));
        else
            consumer.putInteger(state, position, int64_t(value));
    } else {
        if constexpr (sizeof(T) == 1)
            consumer.putInteger(state, position, uint8_t(value));
        else if constexpr (sizeof(T) == 2)
            consumer.putInteger(state, position, uint16_t(value));
        else if constexpr (sizeof(T) == 4)
            consumer.putInteger(state, position, uint32_t(value));
        else
            consumer.putInteger(state, position, uint64_t(value));
    }
}

template <class T>
constexpr bool isInteger = std::is_integral_v<T> || std::is_enum_v<T>;

// The values of one event straight into the record at the places the layout gives them.
template <size_t... I>
void storeAll(uint8_t* data, const KLEventClass::FixedLayout& layout, std::index_sequence<I...>,
              const uint64_t (&wide)[sizeof...(I)])
{
    (record::storeCut(data + layout.offset[I], layout.size[I], wide[I]), ...);
}

} // namespace emission

// One event of `source` with the values of its fields in field order: a record for each event
// class while the source is active, then the bypass print when the bypass prints this source.
template <class... Values>
void emitTraceEvent(EventSourceBase& source, const Values&... values)
{
    if (source.isActive()) {
        source.countEvent();
        const std::vector<KLEventClass*>& classes = source.eventClasses();
        for (size_t i = 0; i < classes.size(); ++i) {
            KLEventClass* eventClass = classes[i];
            // Integers into fields of 1, 2, 4 or 8 bytes go in at once; anything else field by field.
            if constexpr ((emission::isInteger<Values> && ...) && sizeof...(Values) != 0 &&
                          sizeof...(Values) <= KLEventClass::kMaxFields) {
                if (const KLEventClass::FixedLayout* layout = source.fixedLayout(*eventClass, sizeof...(Values))) {
                    const uint64_t wide[] = {record::widened(values)...};
                    emission::storeAll(source.recordWithId(*eventClass), *layout, std::index_sequence_for<Values...>{},
                                       wide);
                    source.setRunningFieldIndex(static_cast<int32_t>(layout->passed));
                    source.deliverEventRecord(eventClass);
                    continue;
                }
            }
            source.beginEventRecord(eventClass);
            (emission::append(source, values), ...);
            source.deliverEventRecord(eventClass);
        }
        source.endEmit();
    }
    if (source.bypassEnabled()) {
        BypassTraceConsumer& consumer = *source.bypassConsumer();
        kr::BypassSourceState* state = source.bypassSourceState();
        const uint32_t fields = source.GetNumFields();
        uint32_t position = 0;
        auto put = [&](const auto& value) {
            if (position < fields)
                emission::print(consumer, state, position, value);
            ++position;
        };
        (put(values), ...);
        static_cast<void>(put);
        consumer.endEvent(state);
    }
}

// A trace source whose events carry values of the types Values, in field order; its creator adds
// the matching fields.
template <class... Values>
class EventSource : public EventSourceBase {
public:
    using EventSourceBase::EventSourceBase;
    ~EventSource() override = default;

    void emit(const Values&... values) { emitTraceEvent(*this, values...); }
};

} // namespace kl
