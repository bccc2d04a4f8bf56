#pragma once

// A test program's own virtual X server, started before its first test and
// named in DISPLAY: every window its tests open goes there.

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>

class DisplayEnvironment : public ::testing::Environment
{
public:
    DisplayEnvironment (int widthIn, int heightIn) : width (widthIn), height (heightIn) {}

    void SetUp() override
    {
        server = std::make_unique<XvfbServer> (width, height);
        ASSERT_TRUE (server->running()) << "Xvfb could not be started (tools/deps.sh installs it)";
    }
    void TearDown() override { server.reset(); }

private:
    int width, height;
    std::unique_ptr<XvfbServer> server;
};
