// Reads the text description of a physics asset (typed text XML, as bxml reads it) into the
// packfile's description; static collision meshes and convex hulls may come from 3D files through
// assimp.
#pragma once

#include "Host/Havok/Serialize/hkPackfile.h"

#include <string>

namespace PhysicsImport
{
extern const char* const kSyntax;

// 0 with a message naming the file and the element for a description that is not valid; 3D files
// are found relative to baseDir unless their path is absolute.
int Read(const std::string& text, const char* pFileName, const std::string& baseDir, hkPackfile::Description* pOut,
         std::string* pError);

// The triangles of every mesh of a 3D file, flattened into its model space and scaled; 0 with a
// message when assimp cannot read it or it holds no triangles.
int ReadMesh(const std::string& path, float scale, std::vector<hkVector4>* pVertices,
             std::vector<unsigned int>* pIndices, std::string* pError);
} // namespace PhysicsImport
