#pragma once
#include <QStringList>

// Copies files that their owner keeps open (the WebCache database above all). AFiles holds
// "source=target" pairs of full paths. Each target's folder is made when missing; a target
// that already exists is left alone and counts as not copied. True when every pair was copied.
// Without a shadow copy service here, each source is read in place while others hold it open.
bool ShadowCopyFiles(const QStringList &AFiles);

// The proxy registration that a 32-bit process on 64-bit Windows needs to reach the shadow
// copy service. There is no such service or registry here, so it does nothing.
void RepairVssProxyRegistration();
