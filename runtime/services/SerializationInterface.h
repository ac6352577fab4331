#pragma once

#include <cstdint>
#include <string>

namespace cp {

// What an object with checkpointable state describes that state through, field by
// field. The same routine writes, checks or reads, depending on the implementation.
// Names are C strings; inside an array they are null.
class SerializationInterface {
public:
    // Receives error and inconsistency texts.
    class Callback {
    public:
        virtual void reportError(const std::string& text) = 0;
        virtual ~Callback();
    };

    virtual void reportError(const std::string& text) = 0;
    virtual void field(const char* name, std::string& value) = 0;
    virtual void field(const char* name, bool& value) = 0;
    virtual void field(const char* name, double& value) = 0;
    virtual void field(const char* name, int64_t& value) = 0;
    virtual void field(const char* name, int32_t& value) = 0;
    virtual void field(const char* name, int16_t& value) = 0;
    virtual void field(const char* name, int8_t& value) = 0;
    virtual void field(const char* name, uint64_t& value) = 0;
    virtual void field(const char* name, uint32_t& value) = 0;
    virtual void field(const char* name, uint16_t& value) = 0;
    virtual void field(const char* name, uint8_t& value) = 0;
    virtual void start_object(const char* name) = 0;
    virtual void end_object(const char* name) = 0;
    // The reader and the checker store the array's element count in count when it is not null.
    virtual void start_array(const char* name, uint64_t* count) = 0;
    virtual void end_array(const char* name) = 0;
    // True when the object's values are taken from it (writer and checker).
    virtual bool isSaving() = 0;
    virtual ~SerializationInterface();
};

// An object that saves, checks or restores itself under a name in a stream its owner opened.
class Serializable {
public:
    virtual ~Serializable();
    virtual void serialize(const char* name, SerializationInterface* serializer) = 0;
};

} // namespace cp
