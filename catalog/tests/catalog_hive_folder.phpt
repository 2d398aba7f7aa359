--TEST--
A missing hive folder is made on the first write; an unusable hive gives access denied
--EXTENSIONS--
IXS_API
--FILE--
<?php
$base = getenv("RAVELIN_REGISTRY_DIR");
putenv("RAVELIN_REGISTRY_DIR=$base/not/yet");
var_dump(ixs_catalog_exists("Web"), is_dir("$base/not/yet"));
var_dump(ixs_create_catalog("Web", "/srv/www"), ixs_catalog_exists("Web"));

// A folder where the hive file belongs stops every user, root included.
putenv("RAVELIN_REGISTRY_DIR=$base/blocked");
mkdir("$base/blocked/HKEY_LOCAL_MACHINE.sqlite", 0700, true);
var_dump(ixs_catalog_exists("Web"));
var_dump(ixs_create_catalog("Web", "/srv/www"));
var_dump(ixs_remove_scope("Web", "/srv/www"));
?>
--EXPECTF--
bool(false)
bool(false)
bool(true)
bool(true)

Warning: ixs_catalog_exists(): Access is denied.
 in %s on line %d
bool(false)

Warning: ixs_create_catalog(): Access is denied.
 in %s on line %d
bool(false)

Warning: ixs_remove_scope(): Access is denied.
 in %s on line %d
bool(false)
