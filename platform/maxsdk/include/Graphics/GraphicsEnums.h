// Enumerations of the viewport graphics layer used by render items: primitive types, buffer usage,
// access and pool types, vertex field types and usages, render item visibility groups.
#pragma once

namespace MaxSDK { namespace Graphics {

enum PrimitiveType {
  PrimitivePointList = 0,
  PrimitiveLineList = 1,
  PrimitiveLineStrip = 2,
  PrimitiveTriangleList = 3,
  PrimitiveTriangleStrip = 4,
};
enum BufferUsageType {
  BufferUsageStatic = 0,
  BufferUsageDynamic = 1,
  BufferUsageTarget = 2,
  BufferUsageStage = 3,
};
enum AccessType {
  AccessTypeNone = 0,
  ReadAcess = 1,
  WriteAcess = 2,
  ReadWriteAcess = 3,
};
enum BufferPoolType {
  BufferPoolTypeDefault = 0,
  BufferPoolTypeManaged = 1,
  BufferPoolTypeSystem = 2,
};
// Vertex field types (the element layout a stream holds).
enum VertexFieldType {
  VertexFieldTypeUndefined = 0,
  VertexFieldFloat1 = 1,
  VertexFieldFloat3 = 2,
  VertexFieldFloat4 = 3,
  VertexFieldColor = 4,
  VertexFieldFloat2 = 5,
  VertexFieldTypeCount = 24,  // also the "any layout" word a raw buffer is created with
};
enum VertexFieldUsage {
  VertexFieldUsagePosition = 0,
  VertexFieldUsageNormal = 1,
  VertexFieldUsageTangent = 2,
  VertexFieldUsageBitangent = 3,
  VertexFieldUsageTexcoord = 4,
  VertexFieldUsageDiffuse = 5,
  VertexFieldUsageSpecular = 6,
};
enum RenderItemVisibilityGroup {
  RenderItemVisible_Unknown = 0,
  RenderItemVisible_Shaded = 1,
  RenderItemVisible_Wireframe = 2,
  RenderItemVisible_Gizmo = 3,
  RenderItemVisible_Always = 4,
};
enum ObjectDisplayRequirement {
  ObjectDisplayRequireNothing = 0,
  ObjectDisplayRequireLegacyDisplayMode = 1,
};

} }  // namespace MaxSDK::Graphics
