// Finding the scene node that holds a tornado: root first, then depth first in child order.
#include "shell/tornado_obj.h"

#include <maxapi.h>

namespace {

bool HoldsObject(INode* node, TornadoObj* object) {
    Object* ref = node->GetObjectRef();
    return ref && ref->FindBaseObject() == object;
}

}  // namespace

INode* FindNodeInSubtree(INode* node, TornadoObj* object) {
    if (!node) return nullptr;
    if (HoldsObject(node, object)) return node;
    // The child count is read again after every child, as the scene may change under a lookup.
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        if (INode* hit = FindNodeInSubtree(node->GetChildNode(i), object)) return hit;
    }
    return nullptr;
}

namespace {

bool SubtreeHasNode(INode* root, INode* node) {
    if (!root) return false;
    if (root == node) return true;
    for (int i = 0; i < root->NumberOfChildren(); ++i) {
        if (SubtreeHasNode(root->GetChildNode(i), node)) return true;
    }
    return false;
}

}  // namespace

bool SceneNodeHoldsObject(INode* node, TornadoObj* object) {
    Interface* ip = GetCOREInterface();
    INode* root = ip ? ip->GetRootNode() : nullptr;
    return node && SubtreeHasNode(root, node) && HoldsObject(node, object);
}

INode* FindNodeForObject(TornadoObj* object) {
    Interface* ip = GetCOREInterface();
    INode* root = ip ? ip->GetRootNode() : nullptr;
    if (!root) return nullptr;
    return FindNodeInSubtree(root, object);
}
