// Unloading a module whose HTTP session waits on a name lookup that never ends: the unloading
// returns at once, and the lookup's thread, left to end on its own, ends without a crash although
// the module that started it is gone (its code is libcurl's, which must still be mapped). This
// program does not link libcurl itself: only the module brings it in, as a host loads a plug-in.
#include "platform/ScratchHome.h"
#include "platform/StalledResolver.h"
#include "platform/Waiting.h"
#include "support/TlsServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using testing_support::eventually;
using testing_support::Reply;
using testing_support::secondsFor;
using testing_support::TestPki;
using testing_support::threadsNow;
using testing_support::TlsServer;

using Start = bool (*)(const char*);
using Fetch = long (*)(const char*, const char*);

TEST(HttpSessionUnload, AModuleUnloadsAtOnceWhileItsLookupHangsAndTheLookupEndsSafely) {
    const int threadsBefore = testing_support::threadsBeforeTest();
    void* module = dlopen(TIDEWELL_HTTP_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto start = reinterpret_cast<Start>(dlsym(module, "httpModuleStart"));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start("https://www.stalled.test/download/"));
    ASSERT_TRUE(eventually([] { return stalledResolverWaiting() == 1; }));

    const double took = secondsFor([&] { dlclose(module); });
    EXPECT_LT(took, 0.5) << "unloading waited for the name lookup";
    // Really unloaded, or this test shows nothing.
    if (void* still = dlopen(TIDEWELL_HTTP_MODULE, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        FAIL() << "the module stayed loaded";
    }
    EXPECT_EQ(stalledResolverWaiting(), 1);

    // The name server gives up: the lookup returns into libcurl, cleans up and its thread ends.
    stalledResolverRelease();
    EXPECT_TRUE(eventually([&] { return threadsNow() == threadsBefore; }))
        << threadsNow() << " threads, " << threadsBefore << " before the test";

    // Loaded again, the module's session fetches a page.
    testing_support::ScratchHome folder;
    TestPki pki;
    ASSERT_TRUE(pki.make(folder.root)) << "openssl could not make the test certificates";
    TlsServer server(pki, Reply::page("<p>release notes</p>"));
    ASSERT_TRUE(server.listening());
    module = dlopen(TIDEWELL_HTTP_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto fetch = reinterpret_cast<Fetch>(dlsym(module, "httpModuleFetch"));
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch(server.url().c_str(), pki.caFile.c_str()), 200);
    dlclose(module);
}

} // namespace
