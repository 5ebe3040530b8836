// Vertex fetch: the D3DDECLTYPE encodings of vertex elements, read into
// four floats with the documented defaults for missing components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amber::d3d9::core {

// Same fields as D3DVERTEXELEMENT9; the API edge copies them across.
struct VertexElement {
  uint16_t stream = 0;
  uint16_t offset = 0;
  uint8_t type = 0;
  uint8_t method = 0;
  uint8_t usage = 0;
  uint8_t usage_index = 0;
};

constexpr int kMaxStreams = 16;
constexpr uint8_t kDeclTypeUnused = 17;

// Bytes an element of this type occupies; 0 for an unknown type.
int decl_type_size(uint8_t type);

// Reads one element; missing components are 0, 0, 0, 1.
void fetch_element(uint8_t type, const uint8_t* p, float out[4]);

// The elements of a flexible vertex format, in the order Direct3D 9 lays
// them out; false when the code is not a valid FVF.
bool fvf_to_elements(uint32_t fvf, std::vector<VertexElement>& out, uint32_t* stride);

// Why a declaration is rejected, or null when it is sound.
const char* validate_declaration(const VertexElement* elements, size_t count);

}  // namespace amber::d3d9::core
