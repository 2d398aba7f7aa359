/* The catalog functions of quillcat: test for, create and extend Indexing Service catalogs below
 * HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ContentIndex\Catalogs of the registry
 * layer, and remove their scopes. Arguments are NUL-terminated Windows-1252 strings; the result
 * is a Win32 error code, 0 for success. A catalog name that is empty or holds "\" gives
 * ERROR_INVALID_PARAMETER (87), as does a null pointer. Safe to call from several threads. */
#ifndef RAVELIN_CATALOG_H
#define RAVELIN_CATALOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the catalog's Scopes key exists, 2 when not. */
long CatalogExists(const char* catalog);
/* Creates or opens the catalog key, writes its six values and creates its Scopes key. */
long CreateCatalog(const char* catalog, const char* location);
/* Writes the scope value "," + third + ",5" under the name path; third may be null (empty). */
long CreateScope(const char* catalog, const char* path, const char* third);
/* Deletes the scope value named path (2 when there is none). */
long RemoveScope(const char* catalog, const char* path);

#ifdef __cplusplus
}
#endif

#endif
