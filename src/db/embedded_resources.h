#pragma once

// The resource table that the build generates from src/db/sql/ (see embed_resources.cmake).

#include <cstddef>

namespace ats::db::detail {

struct EmbeddedResource {
    const char* type;
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;

}  // namespace ats::db::detail
