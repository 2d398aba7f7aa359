--TEST--
Creating a catalog, creating it again, and a catalog without Scopes
--EXTENSIONS--
IXS_API
--FILE--
<?php
var_dump(ixs_catalog_exists("Web"));
var_dump(ixs_create_catalog("Web", "/srv/www"));
var_dump(ixs_catalog_exists("Web"), ixs_catalog_exists("WEB"));
var_dump(ixs_create_scope("Web", "/srv/www/a"));
// An existing catalog is overwritten and keeps its scopes.
var_dump(ixs_create_catalog("web", "/srv/other"));
var_dump(ixs_remove_scope("Web", "/srv/www/a"));
// The old names reach the same functions.
var_dump(ixscatalogexists("Web"), ixscreatecatalog("Web2", "/x"), ixscreatescope("Web2", "/x"),
         ixsremovescope("Web2", "/x"));
?>
--EXPECT--
bool(false)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
