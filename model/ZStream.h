#pragma once
// The stream code procedures of history files (TCodeStreamProcedure): one zlib stream.
#include <QIODevice>

void ZCodeStream(QIODevice &InStream, QIODevice &OutStream);
void ZDecodeStream(QIODevice &InStream, QIODevice &OutStream);
