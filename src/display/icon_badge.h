// Icon badge geometry: the emblem and stroke-font name drawn as line segments in the object's XY plane,
// and the coarse triangle footprint of the same badge used for picking and bounds.
#pragma once

#include <point3.h>

#include <vector>

// Product name the badge spells out.
extern const char kBadgeText[];

// Scales outside this range fall back to 1 so a stray logo size never collapses or explodes the icon.
constexpr float kMinLogoScale = 0.01f;
constexpr float kMaxLogoScale = 100000.0f;

// The logo size as the badge uses it: values outside [kMinLogoScale, kMaxLogoScale] (NaN too) give 1.
float ClampLogoScale(float s);

// Appends the segment (x0 + dx0, y0 + dy0, 0) - (x0 + dx1, y0 + dy1, 0).
void AddLogoSegment(std::vector<Point3>& out, float x0, float y0, float dx0, float dy0, float dx1, float dy1);

// Appends n segments around the circle of centre (x0 + cx, y0 + cy) and radius r, starting at angle 0.
// Each point is computed from its own angle, so the circle closes only to float precision.
void AddLogoCircle(std::vector<Point3>& out, float x0, float y0, float cx, float cy, float r, int n);

// Appends the emblem at (x0, y0) with scale c: 116 segments.
void BuildLogoEmblem(std::vector<Point3>& out, float x0, float y0, float c);

// Appends the stroke-font segments of text, its first cell starting 1.15 W right of x0. Characters
// without a glyph only advance the pen.
void BuildLogoText(std::vector<Point3>& out, float x0, float y0, float W, const char* text);

// Replaces out with the badge's 18 pick triangles (disc and text plate) at logo size s.
void BuildIconTriangles(std::vector<Point3>& out, float s);

// Segment and triangle counts of the badge, independent of its scale.
constexpr int kEmblemSegments = 116;
constexpr int kBadgeTextSegments = 56;
constexpr int kIconTriangles = 18;
