--TEST--
Scopes: with and without the third argument, twice, removal with and without a warning
--EXTENSIONS--
IXS_API
--FILE--
<?php
var_dump(ixs_create_catalog("Web", "/srv/www"));
var_dump(ixs_create_scope("Web", "/srv/www/a"));
var_dump(ixs_create_scope("Web", "/srv/www/a", "alias"));
var_dump(ixs_create_scope("Web", "C:\\Inetpub\\wwwroot", ""));
var_dump(ixs_remove_scope("Web", "/SRV/WWW/A"));
echo "missing scope, missing catalog: no warning\n";
var_dump(ixs_remove_scope("Web", "/srv/www/a"));
var_dump(ixs_remove_scope("Nowhere", "/srv/www/a"));
echo "scope on a missing catalog: warning\n";
var_dump(ixs_create_scope("Nowhere", "/srv/www/a"));
var_dump(ixs_catalog_exists("Nowhere"));
?>
--EXPECTF--
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
missing scope, missing catalog: no warning
bool(false)
bool(false)
scope on a missing catalog: warning

Warning: ixs_create_scope(): The system cannot find the file specified.
 in %s on line %d
bool(false)
bool(false)
