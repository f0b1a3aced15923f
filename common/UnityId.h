#pragma once

// File-local helpers live in `namespace TOV_UNITY_ID { namespace { ... } }`. Batched builds define
// TOV_UNITY_ID to a name of its own for each .cpp file (UNITY_BUILD_UNIQUE_ID), so two files of
// one batch can neither clash nor turn same-named helpers into one overload set. A file compiled
// on its own (outside a batch, or by a tool) gets this fixed name; the anonymous namespace inside
// keeps its helpers to itself either way.
#ifndef TOV_UNITY_ID
#define TOV_UNITY_ID tov_file_local
#endif
