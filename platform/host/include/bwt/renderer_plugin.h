/* What the headless host asks of a renderer plug-in (a shared library, loaded with --renderer): one
 * exported C function that renders one scene node at a time. The host's render verb calls it for every
 * node of the scene; the renderer decides which nodes are its business. Plain C, for renderers in C. */
#ifndef BWT_RENDERER_PLUGIN_H
#define BWT_RENDERER_PLUGIN_H

#ifdef __cplusplus
class INode;
extern "C" {
#else
typedef struct INode INode;
#endif

/* The name the host looks the entry point up by. */
#define BWT_RENDERER_ENTRY "RenderSceneNode"

/* Renders `node` at time t (ticks). Writes a one-line report (NUL-terminated, at most reportBytes bytes)
 * and returns 1 when it rendered the node, 0 when the node is not one it renders, -1 when rendering
 * failed (the report says why). */
typedef int (*RenderSceneNodeFn)(INode* node, int t, char* report, int reportBytes);

#ifdef __cplusplus
}
#endif

#endif /* BWT_RENDERER_PLUGIN_H */
