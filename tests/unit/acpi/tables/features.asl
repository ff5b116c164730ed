// A DSDT with a method for each thing that the interpreter has to get right. Each T method returns
// what aml_test.cpp expects of it.
DefinitionBlock ("", "DSDT", 2, "ZOMEK", "FEATURES", 1)
{
    External (\_SB.LATE, IntObj)
    External (\DYN1, IntObj)

    Name (INT1, 0x1234)
    Name (INIC, 0)
    Name (REGC, 0)
    Name (PTSV, 0)
    Name (GPEC, 0)
    Name (_S5, Package () { 5, 5, 0, 0 })

    Method (_PTS, 1) { PTSV = Arg0 }

    Scope (\_SB)
    {
        Device (DEV1)
        {
            Name (_HID, EisaId ("PNP0C0A"))
            Name (VAL, 7)
        }

        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_BBN, 2)
            Device (DEV2)
            {
                Name (_ADR, 0x00030001)
                OperationRegion (PCFG, PCI_Config, 0x40, 8)
                Field (PCFG, DWordAcc, NoLock, Preserve) { PCF0, 32, PCF1, 8 }
                Method (_REG, 2) { If (Arg0 == 2) { REGC = Arg1 } }
            }
        }

        // Not present: neither its _INI nor those inside it run.
        Device (DEV3)
        {
            Name (_STA, 0)
            Method (_INI) { INIC |= 1 }
            Device (SUB) { Method (_INI) { INIC |= 2 } }
        }

        Device (DEV4)
        {
            Method (_STA) { Return (0x0F) }
            Method (_INI) { INIC |= 4 }
        }

        // Functioning but not present: its own _INI waits, those inside it do not.
        Device (DEV5)
        {
            Name (_STA, 8)
            Method (_INI) { INIC |= 16 }
            Device (SUB) { Method (_INI) { INIC |= 8 } }
        }
    }

    Alias (\_SB.DEV1.VAL, AVAL)

    // Code at table level, which runs as the table loads.
    Name (FLAG, 0)
    If (CondRefOf (\_OSI)) { Name (TLV1, 5) }
    FLAG = INT1 + 1
    If (CondRefOf (\NONE)) { Name (TLV2, 5) }

    Name (PKG1, Package () { 1, "two", Buffer () { 3 }, Package () { 4, 5 } })
    Name (PKGL, Package () { \_SB.LATE, INT1 })
    Name (BUF0, Buffer (8) { 1, 2, 3, 4 })

    Method (TALS) { Return (AVAL) }
    Method (TLAT) { Return (\_SB.LATE) }
    Method (TSCP) { Return (\_SB.DEV1.VAL + ^INT1) }

    Method (FACT, 1)
    {
        If (Arg0 <= 1) { Return (1) }
        Return (Arg0 * FACT (Arg0 - 1))
    }
    Method (TFAC) { Return (FACT (10)) }

    Method (TLOP)
    {
        Local0 = 0
        Local1 = 0
        While (1)
        {
            Local0++
            If (Local0 > 10) { Break }
            If (Local0 & 1) { Continue }
            Local1 += Local0
        }
        Return (Local1)
    }

    Method (TELS, 1)
    {
        If (Arg0 == 1) { Return ("one") }
        ElseIf (Arg0 == 2) { Return ("two") }
        Else { Return ("many") }
    }
    Method (TEL1) { Return (TELS (1)) }
    Method (TEL3) { Return (TELS (3)) }

    Method (T64A) { Return (0xFFFFFFFF + 1) }
    Method (T64B) { Return (Ones) }
    Method (TDIV)
    {
        Divide (100, 7, Local1, Local0)
        Return (Local0 * 1000 + Local1)
    }
    Method (TBIT) { Return ((FindSetLeftBit (0x80) << 8) | FindSetRightBit (0x80) | (0x0F ^ 0x05) << 16) }

    Method (TCAT) { Return (Concatenate ("ab", "cd")) }
    Method (TDEC) { Return (ToDecimalString (1234)) }
    Method (TMID) { Return (Mid ("abcdef", 1, 3)) }
    Method (TTOI) { Return (ToInteger ("0x20") + ToInteger ("17")) }
    Method (TTOS) { Return (ToString (Buffer () { 0x41, 0x42, 0, 0x43 })) }
    Method (TTOB) { Return (ToBuffer ("AB")) }
    Method (TIMP)
    {
        Local0 = "0x10"
        Return (Local0 + 1)
    }
    Name (STR3, "abc")
    Method (TSIZ) { Return (SizeOf (PKG1) * 10 + SizeOf (STR3)) }
    Method (TCMP) { Return (("abc" < "abd") && ("b" > "abc") && (Buffer () { 1 } == Buffer () { 1 })) }

    Method (TBUF)
    {
        CreateDWordField (BUF0, 0, DW0)
        CreateBitField (BUF0, 63, BIT)
        CreateField (BUF0, 32, 12, F12)
        BIT = 1
        F12 = 0xABC
        Return (DW0 + DerefOf (BUF0[7]) + (DerefOf (BUF0[5]) << 32))
    }

    Method (TPKG) { Return (DerefOf (DerefOf (PKG1[3])[1])) }
    Method (TIDX)
    {
        Local0 = Index (PKG1, 1)
        Return (DerefOf (Local0))
    }
    Method (TREF)
    {
        Local0 = RefOf (INT1)
        Return (DerefOf (Local0))
    }
    Method (SETA, 1) { Arg0 = 42 }
    Method (TBYR)
    {
        Name (XX, 0)
        SETA (RefOf (XX))
        Return (XX)
    }
    Method (TELM)
    {
        Local0 = Package () { 1, 2, 3 }
        Local0[1] = 9
        Return (DerefOf (Local0[1]) + ObjectType (Local0) * 100)
    }
    Method (TCPY)
    {
        CopyObject ("str", Local0)
        Return (ObjectType (Local0))
    }

    OperationRegion (MEM0, SystemMemory, 0x10000000, 0x10)
    Field (MEM0, DWordAcc, NoLock, Preserve) { MF0, 8, MF1, 16, , 4, MF2, 4 }
    Method (TMEM)
    {
        MF0 = 0x12
        MF1 = 0x3456
        MF2 = 0xF
        Return (MF1)
    }

    OperationRegion (IOP0, SystemIO, 0x70, 2)
    Field (IOP0, ByteAcc, NoLock, Preserve) { IDX0, 8, DAT0, 8 }
    IndexField (IDX0, DAT0, ByteAcc, NoLock, Preserve) { Offset (0x10), IF10, 8, IF11, 8 }
    Method (TIDF)
    {
        IF11 = 0xAB
        Return (IF11)
    }

    OperationRegion (IOP1, SystemIO, 0x80, 4)
    Field (IOP1, ByteAcc, NoLock, Preserve) { BNK0, 8 }
    BankField (IOP1, BNK0, 2, ByteAcc, NoLock, Preserve) { Offset (1), BF21, 8 }
    Method (TBNK)
    {
        BNK0 = 0
        BF21 = 0x5A
        Return (BNK0)
    }

    Method (TPCI)
    {
        \_SB.PCI0.DEV2.PCF0 = 0xCAFEF00D
        \_SB.PCI0.DEV2.PCF1 = 0x77
        Return (\_SB.PCI0.DEV2.PCF0)
    }

    OperationRegion (ECR0, EmbeddedControl, 0, 0x10)
    Field (ECR0, ByteAcc, NoLock, Preserve) { ECF0, 8 }
    Method (TNOH) { Return (ECF0) }

    Mutex (MTX0, 0)
    Event (EVT0)
    Method (TMTX)
    {
        Local0 = Acquire (MTX0, 0xFFFF)
        Local1 = Acquire (MTX0, 0)
        Release (MTX0)
        Release (MTX0)
        Return (Local0 | Local1)
    }
    Method (TEVT)
    {
        Signal (EVT0)
        Local0 = Wait (EVT0, 10)
        Local1 = Wait (EVT0, 10)
        Return (!Local0 && Local1)
    }
    Method (TSLP)
    {
        Local0 = Timer
        Sleep (100)
        Stall (50)
        Return (Timer - Local0)
    }

    Method (TGLK)
    {
        Local0 = Acquire (\_GL, 100)
        Release (\_GL)
        Return (Local0)
    }

    // aml_test.cpp puts a table there.
    OperationRegion (TBLR, SystemMemory, 0x20000000, 0x1000)
    Method (TLOD)
    {
        Load (TBLR, Local0)
        Return (\DYN1)
    }

    Method (TOSI)
    {
        Local0 = 0
        If (_OSI ("Windows 2015")) { Local0 |= 1 }
        If (_OSI ("Linux")) { Local0 |= 2 }
        If (_OSI ("Extended Address Space Descriptor")) { Local0 |= 4 }
        Return (Local0)
    }

    Method (TNTF) { Notify (\_SB.DEV1, 0x80) }

    Scope (\_GPE)
    {
        Method (_L02) { Notify (\_SB.DEV1, 0x81) }
        Method (_E05) { GPEC++ }
    }

    // Firmware gone wrong.
    Method (DEEP, 1) { Return (DEEP (Arg0 + 1)) }
    Method (TDEP) { Return (DEEP (0)) }
    Method (HANG) { While (1) { } }
    Method (TDV0) { Return (1 / (INT1 - 0x1234)) }
    Method (TOOB) { Return (DerefOf (PKG1[4])) }
}
