#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/services/JSONValue.h"
#include "runtime/services/SerializationInterface.h"

namespace cp {

// The JSON serializers over one value tree. Mode 0 writes the values passed in into
// the tree, mode 1 reads them from it, mode 2 checks them against it and reports each
// difference through reportError. Errors are thrown as kl::JSONValue exceptions.
template <int Mode>
class JSONSerialization : public SerializationInterface {
    static_assert(Mode >= 0 && Mode <= 2, "0 writer, 1 reader, 2 checker");

public:
    explicit JSONSerialization(Callback* callback);
    // The tree starts as a copy of value.
    JSONSerialization(Callback* callback, const kl::JSONValue& value);
    JSONSerialization(const JSONSerialization&) = delete;
    JSONSerialization& operator=(const JSONSerialization&) = delete;

    void reportError(const std::string& text) override;
    void field(const char* name, std::string& value) override;
    void field(const char* name, bool& value) override;
    void field(const char* name, double& value) override;
    void field(const char* name, int64_t& value) override;
    void field(const char* name, int32_t& value) override;
    void field(const char* name, int16_t& value) override;
    void field(const char* name, int8_t& value) override;
    void field(const char* name, uint64_t& value) override;
    void field(const char* name, uint32_t& value) override;
    void field(const char* name, uint16_t& value) override;
    void field(const char* name, uint8_t& value) override;
    void start_object(const char* name) override;
    void end_object(const char* name) override;
    void start_array(const char* name, uint64_t* count) override;
    void end_array(const char* name) override;
    bool isSaving() override;

    const kl::JSONValue& root() const { return root_; }
    // Checker: false once any field differed.
    bool isConsistent() const { return consistent_ != 0; }

private:
    struct Level {
        kl::JSONValue* container;
        uint64_t savedCursor;
    };

    template <typename T>
    void fieldOf(const char* name, T& value);
    void start(const char* call, const char* name, bool array, uint64_t* count);
    void end(const char* call, const char* name, bool array);
    const kl::JSONValue& lookUp(const char* name);
    std::string location(const char* name) const;

    kl::JSONValue root_;
    std::vector<Level> stack_;
    kl::JSONValue* current_;
    uint64_t cursor_ = 0;
    uint8_t consistent_;
    Callback* callback_;
};

extern template class JSONSerialization<0>;
extern template class JSONSerialization<1>;
extern template class JSONSerialization<2>;

} // namespace cp
