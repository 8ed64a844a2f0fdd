// The thread pool of Kel's own background work. POCO's default pool belongs
// to every module of the process using POCO (the host's among them), so Kel
// never starts, stops or collects on it: what Kel runs on a pool runs here,
// and the plug-in stops this one at its last close.
//
// Created on first use and deleted with the other singletons; deleting it
// waits for the work still running.
#pragma once

#include "core/Singleton.h"

#include <Poco/ThreadPool.h>

class KelThreadPool : public Poco::ThreadPool, public KelSingleton<KelThreadPool> {
public:
    KelThreadPool();
};
