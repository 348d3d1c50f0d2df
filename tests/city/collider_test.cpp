// Collider from the scene: targets, city building nodes and city objects, their messages, transforms
// and units, and a converted mesh released after use.
#include "city/collider.h"

#include "shell/tornado_obj.h"

#include <inode.h>
#include <maxapi.h>
#include <triobj.h>
#include <units.h>
#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

namespace {

// The failed build is expected to return exactly this text; a change of one character in the
// collider's message fails the test.
const wchar_t kNothingMessage[] = L"No targets and no BrimwellCity in the scene: nothing collides but the ground.";
const wchar_t kNoFacesMessage[] = L"The targets have no faces.";

// A flat square of two triangles, side `size`, lower corner (x0, y0), at height z (object space).
TriObject* Square(float x0, float y0, float size, float z)
{
    // The object is returned raw; AddNode hands it to a new scene node. Faces 0-1-2 and 0-2-3
    // share the diagonal from vertex 0 to 2 and cover the square with no gap or overlap.
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(4);
    m.setNumFaces(2);
    m.setVert(0, x0, y0, z);
    m.setVert(1, x0 + size, y0, z);
    m.setVert(2, x0 + size, y0 + size, z);
    m.setVert(3, x0, y0 + size, z);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    return tri;
}

// An object that is not a mesh and cannot become one.
class NoMeshObject : public GeomObject {
public:
    // It overrides neither CanConvertToType nor ConvertToType, and the test expects such a target
    // to leave the collider with no faces.
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
};

// Stand-in of the sibling city plug-in's object: converts to a new mesh each time, which the collider
// must release.
class CityObject : public GeomObject {
public:
    // Counts converted squares that are still alive: ConvertToType adds one and the destructor
    // takes one away, so zero after a build means every mesh the collider asked for was deleted.
    static int liveConversions;
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
    Class_ID ClassID() override { return Class_ID(0x4321, 0x8765); }
    // This class name is what lets FindCityNodes report the node in the city-object test below.
    void GetClassName(MSTR& s, bool) const override { s = _M("BrimwellCity"); }
    int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
    Object* ConvertToType(TimeValue, Class_ID id) override
    {
        // Only a mesh conversion is honoured; any other class gets nullptr and leaves the count
        // unchanged.
        if (id != triObjectClassID) return nullptr;
        ++liveConversions;
        return new CountedSquare();
    }

private:
    class CountedSquare : public TriObject {
    public:
        CountedSquare()
        {
            // A temporary square at (500, 500), side 20, height 9 supplies the mesh. It is copied
            // into this object, and the temporary is then released. The tests expect origin 500
            // and height 9 from it.
            TriObject* s = Square(500.0f, 500.0f, 20.0f, 9.0f);
            mesh = s->GetMesh();
            s->MaybeAutoDelete();
        }
        ~CountedSquare() override { --liveConversions; }
    };
};
int CityObject::liveConversions = 0;

class ColliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host state is reset so that nodes from an earlier test are not in the scene. Metres
        // at scale 1 make scene units equal to metres, and the 2 m cell gives the "2.00 m" in the
        // messages.
        bwt::sdk::ResetHostState();
        SetSystemUnitInfo(UNITS_METERS, 1.0f);
        obj = new TornadoObj();
        pb = obj->pblock2;
        pb->SetValue(pb_colliderCell, 0, 2.0f);
        GetCOREInterface()->CreateObjectNode(obj);
    }

    void TearDown() override { bwt::sdk::ResetHostState(); }

    // The transform is a pure translation set at time 0, which is the time Build passes to
    // BuildCollider.
    INode* AddNode(Object* o, const Point3& at = Point3(0.0f, 0.0f, 0.0f))
    {
        INode* n = GetCOREInterface()->CreateObjectNode(o);
        Matrix3 tm;
        tm.SetTrans(at);
        n->SetNodeTM(0, tm);
        return n;
    }

    void AddTarget(INode* n) { pb->Append(pb_targets, 1, &n); }

    // The message is cleared first, so each check sees only the text from this build.
    bool Build()
    {
        message.clear();
        return obj->BuildCollider(0, message);
    }

    TornadoObj* obj = nullptr;
    IParamBlock2* pb = nullptr;
    std::wstring message;
};

TEST_F(ColliderTest, TargetSquareIsRasterisedThroughItsTransformAndUnits)
{
    // The square spans x -50..50, y 10..110 at height 4 in the world. 100 m in 2 m cells gives 51
    // cells per side, with the origin at the lower corner. Its two triangles print as 0.0 M.
    AddTarget(AddNode(Square(0.0f, 0.0f, 100.0f, 0.0f), Point3(-50.0f, 10.0f, 4.0f)));
    ASSERT_TRUE(Build());
    EXPECT_EQ(message, L"Collider: 51 x 51 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
    EXPECT_TRUE(obj->colliderBuilt);
    EXPECT_FALSE(obj->colliderUploaded);
    EXPECT_EQ(obj->colliderNx, 51);
    EXPECT_EQ(obj->colliderOriginX, -50.0f);
    EXPECT_EQ(obj->colliderOriginY, 10.0f);
    ASSERT_EQ(obj->colliderHeights.size(), 51u * 51u);
    for (float h : obj->colliderHeights) ASSERT_FLOAT_EQ(h, 4.0f);

    // The same scene in centimetres: every coordinate divided by 100.
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    // In centimetres the square is 1 m across, so its origin is -0.5 and its height 0.04. With 2 m
    // cells this still gives two cells per side.
    ASSERT_TRUE(Build());
    EXPECT_FLOAT_EQ(obj->colliderOriginX, -0.5f);
    EXPECT_FLOAT_EQ(obj->colliderHeights[0], 0.04f);
    EXPECT_EQ(obj->colliderNx, 2) << "1 m across with 2 m cells";
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
}

TEST_F(ColliderTest, NothingInTheSceneLeavesNoTerrain)
{
    // A stale grid is set first. A failed build must empty the heights, keep nx and the cell size,
    // and still set colliderBuilt.
    obj->colliderNx = 7;
    obj->colliderCellSize = 3.0f;
    obj->colliderHeights.assign(49, 1.0f);
    EXPECT_FALSE(Build());
    EXPECT_EQ(message, kNothingMessage);
    EXPECT_TRUE(obj->colliderHeights.empty());
    EXPECT_TRUE(obj->colliderBuilt);
    EXPECT_EQ(obj->colliderNx, 7) << "the grid's size is kept";
    EXPECT_EQ(obj->colliderCellSize, 3.0f);
}

TEST_F(ColliderTest, TargetsWithoutMeshesHaveNoFaces)
{
    AddTarget(AddNode(new NoMeshObject()));
    EXPECT_FALSE(Build());
    EXPECT_EQ(message, kNoFacesMessage);
    EXPECT_TRUE(obj->colliderHeights.empty());
}

TEST_F(ColliderTest, TargetsWinOverCityBuildings)
{
    // The building node is marked by a non-empty index property and lies at (1000, 1000), 30 m
    // high. The target is a 10 m square at the origin, giving 6 cells (10 / 2 + 1). Only the
    // target is expected to count.
    INode* building = AddNode(Square(0.0f, 0.0f, 10.0f, 30.0f), Point3(1000.0f, 1000.0f, 0.0f));
    building->SetUserPropString(MSTR(_M("BrimwellCityBuildingIndex")), MSTR(_M("3")));
    AddTarget(AddNode(Square(0.0f, 0.0f, 10.0f, 1.0f)));
    ASSERT_TRUE(Build());
    EXPECT_EQ(obj->colliderOriginX, 0.0f);
    EXPECT_EQ(obj->colliderNx, 6);
    EXPECT_NE(message.find(L"from 1 object(s)"), std::wstring::npos);

    // Without targets the building is used.
    pb->ZeroCount(pb_targets);
    ASSERT_TRUE(Build());
    EXPECT_EQ(obj->colliderOriginX, 1000.0f);
    EXPECT_FLOAT_EQ(obj->colliderHeights[0], 30.0f);
}

TEST_F(ColliderTest, CityObjectsOnlyWithoutBuildingNodesAndTheirMeshesAreReleased)
{
    // The unmarked square has an empty index and lies at the origin. An origin of 500 shows that
    // only the city object's converted mesh was rasterised.
    INode* city = AddNode(new CityObject());
    INode* unmarked = AddNode(Square(0.0f, 0.0f, 10.0f, 2.0f));
    unmarked->SetUserPropString(MSTR(_M("BrimwellCityBuildingIndex")), MSTR(_M("")));  // empty: not a building
    ASSERT_TRUE(Build());
    EXPECT_EQ(obj->colliderOriginX, 500.0f);
    EXPECT_FLOAT_EQ(obj->colliderHeights[0], 9.0f);
    EXPECT_EQ(CityObject::liveConversions, 0) << "the converted mesh was released";

    std::vector<INode*> found;
    FindCityNodes(GetCOREInterface()->GetRootNode(), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], city);
    found.clear();
    FindCityBuildingNodes(GetCOREInterface()->GetRootNode(), found);
    EXPECT_TRUE(found.empty());
}

TEST_F(ColliderTest, BuildingWalkIsPreOrderInChildOrder)
{
    INode* root = GetCOREInterface()->GetRootNode();
    INode* a = AddNode(Square(0, 0, 1, 0));
    INode* b = AddNode(Square(0, 0, 1, 0));
    INode* c = AddNode(Square(0, 0, 1, 0));
    // AttachChild makes b a child of a. The walk must visit a, then b, and only then c, which is a
    // sibling of a under the root.
    a->AttachChild(b);
    for (INode* n : {a, b, c}) n->SetUserPropString(MSTR(_M("BrimwellCityBuildingIndex")), MSTR(_M("1")));
    std::vector<INode*> found;
    FindCityBuildingNodes(root, found);
    EXPECT_EQ(found, (std::vector<INode*>{a, b, c})) << "a, then its child b, then c";
    // The call must return without touching the vector or failing.
    FindCityBuildingNodes(nullptr, found);  // a null node ends the walk
}

TEST_F(ColliderTest, FacesNamingMissingVerticesAreSkipped)
{
    TriObject* tri = Square(0.0f, 0.0f, 10.0f, 5.0f);
    Mesh& m = tri->GetMesh();
    // Passing TRUE keeps the two existing faces. The third face names vertex 99 of 4, and the
    // build must skip it and still use the other two.
    m.setNumFaces(3, TRUE);
    m.faces[2].setVerts(0, 1, 99);
    AddTarget(AddNode(tri));
    ASSERT_TRUE(Build());
    EXPECT_NE(message.find(L"from 1 object(s)"), std::wstring::npos);
    EXPECT_FLOAT_EQ(obj->colliderHeights[0], 5.0f);
}

} // namespace
