QMHBM LAYOUT 1
title=HOME-menu
btn1=Wii-menu
btn2=Reset
close=Sluiten
