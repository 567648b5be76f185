#pragma once

// The one set-up of exiv2 that the metadata reader and writer share.

// Mutes exiv2's warnings and sets up its XMP parser, once per process, before any thread uses
// it. Cheap after the first call; call it before every use of exiv2.
void SetUpExiv2();
