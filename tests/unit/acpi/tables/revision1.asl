// A DSDT of revision 1, whose integers have 32 bits.
DefinitionBlock ("", "DSDT", 1, "ZOMEK", "REV1", 1)
{
    Method (T64A) { Return (0xFFFFFFFF + 1) }
    Method (T64B) { Return (Ones) }
    Method (TNOT) { Return (~0) }
}
