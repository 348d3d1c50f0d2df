// The vertex streams a material needs: one element per stream with its field type, usage and index.
#pragma once
#include <vector>
#include "../maxexport.h"
#include "../maxheap.h"
#include "GraphicsEnums.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI MaterialRequiredStreamElement : public MaxHeapOperators {
 public:
  MaterialRequiredStreamElement() = default;
  void SetType(VertexFieldType type) { type_ = type; }
  VertexFieldType GetType() const { return type_; }
  void SetUsage(VertexFieldUsage usage) { usage_ = usage; }
  VertexFieldUsage GetUsage() const { return usage_; }
  void SetStreamIndex(int index) { stream_ = index; }
  int GetStreamIndex() const { return stream_; }
  void SetChannelIndex(int index) { channel_ = index; }
  // The packed descriptor word: usage in bits 8-15, field type in bits 0-7 (position float3 is 0x0002,
  // diffuse colour 0x0504).
  unsigned int GetDescriptor() const { return ((unsigned)usage_ << 8) | (unsigned)type_; }

 private:
  VertexFieldType type_ = VertexFieldTypeUndefined;
  VertexFieldUsage usage_ = VertexFieldUsagePosition;
  int stream_ = 0;
  int channel_ = 0;
};

class GraphicsDriverAPI MaterialRequiredStreams : public MaxHeapOperators {
 public:
  MaterialRequiredStreams() = default;
  int AddStream(const MaterialRequiredStreamElement& e) { v_.push_back(e); return (int)v_.size() - 1; }
  size_t GetNumberOfStreams() const { return v_.size(); }
  const MaterialRequiredStreamElement& GetStreamElement(size_t i) const { return v_[i]; }
  const MaterialRequiredStreamElement& operator[](size_t i) const { return v_[i]; }
  void Clear() { v_.clear(); }

 private:
  std::vector<MaterialRequiredStreamElement> v_;
};

} }  // namespace MaxSDK::Graphics
