// The built module loaded as the host loads it: its exported entry points and data, and nothing else exported.
#include <max.h>
#include <iparamb2.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// LibVersion must report the value picked by the BWT_HOST_VERSION build macro. Any value other
// than the three listed falls through to the default.
ULONG ExpectedVersion() {
    switch (BWT_HOST_VERSION) {
        case 2024: return 0x65904000;
        case 2025: return 0x69784200;
        case 2026: return 0x6d604400;
        default: return 0x71484600;
    }
}

// RTLD_NOW resolves every symbol when the module opens. RTLD_LOCAL keeps its symbols out of the
// global namespace, so every lookup goes through this handle.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(BWT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    // Looks up an export by its plain name and casts it to F. The result is null when the name is
    // not exported, which the tests assert against.
    template <typename F>
    F Entry(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(ModuleTest, EntryPointsAndExportedData) {
    auto libVersion = Entry<ULONG (*)()>("LibVersion");
    auto libInitialize = Entry<int (*)()>("LibInitialize");
    auto libShutdown = Entry<int (*)()>("LibShutdown");
    auto libNumberClasses = Entry<int (*)()>("LibNumberClasses");
    auto libClassDesc = Entry<ClassDesc* (*)(int)>("LibClassDesc");
    auto libDescription = Entry<const MCHAR* (*)()>("LibDescription");
    auto dllMain = Entry<BOOL (*)(HINSTANCE, ULONG, LPVOID)>("DllMain");
    // This is an exported variable, not a function, so it is read directly through an int pointer.
    auto* optimus = static_cast<int*>(dlsym(handle_, "NvOptimusEnablementCuda"));
    ASSERT_TRUE(libVersion && libInitialize && libShutdown && libNumberClasses && libClassDesc && libDescription &&
                dllMain && optimus);

    // The dlopen handle is passed as the instance. HInstance on the class descriptor must later
    // return this same value.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(handle_);
    EXPECT_EQ(dllMain(instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(libVersion(), ExpectedVersion());
    EXPECT_EQ(libInitialize(), TRUE);
    EXPECT_EQ(libNumberClasses(), 1);
    // Only index 0 exists; indices 1 and -1 must both return null.
    EXPECT_EQ(libClassDesc(1), nullptr);
    EXPECT_EQ(libClassDesc(-1), nullptr);
    ClassDesc* cd = libClassDesc(0);
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->ClassName(), L"BrimwellTornado");
    EXPECT_STREQ(cd->Category(), L"BrimwellFX");
    EXPECT_EQ(cd->ClassID(), Class_ID(0x5e2c1c01, 0x2b8e41d7));
    EXPECT_EQ(cd->SuperClassID(), static_cast<SClass_ID>(GEOMOBJECT_CLASS_ID));
    EXPECT_EQ(cd->HInstance(), instance);
    EXPECT_STREQ(libDescription(), L"BrimwellTornado - GPU tornado by BrimwellFX");
    EXPECT_EQ(*optimus, 1);
    EXPECT_EQ(sizeof(*optimus), 4u);
    // Shutdown and detach come last, after every other entry point has been used, and both must
    // report TRUE.
    EXPECT_EQ(libShutdown(), TRUE);
    EXPECT_EQ(dllMain(instance, DLL_PROCESS_DETACH, nullptr), TRUE);
}

TEST_F(ModuleTest, NothingButTheEntryPointsIsExported) {
    // Mangled C++ names and plain names of internal functions and data. Each must fail to resolve,
    // leaving only the entry points visible.
    for (const char* hidden : {"_Z13DestroyGpuSimP6GpuSim", "_Z17FindNodeForObjectP10TornadoObj", "tornadoObjClassDesc",
                               "_Z10FormatWidePwmPKwz", "hInstance", "IsTornadoNode", "GetTornadoFrame",
                               "FreeTornadoFrame"})
        EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
}

TEST_F(ModuleTest, TheRendererBridgeIsExportedUndecorated) {
    // The table's layout as a renderer reads it: a version word and four pointer slots.
    struct Table {
        uint64_t version;
        void* entries[3];
        void* reserved;
    };
    auto getBridge = Entry<const Table* (*)()>("BWT_GetBridge");
    ASSERT_NE(getBridge, nullptr);
    const Table* table = getBridge();
    ASSERT_NE(table, nullptr);
    // Two calls must return the same pointer, so the table is one persistent object.
    EXPECT_EQ(table, getBridge());
    EXPECT_EQ(table->version, 1u);
    for (void* entry : table->entries) EXPECT_NE(entry, nullptr);
    EXPECT_EQ(table->reserved, nullptr);
}

}  // namespace
