QMHBM LAYOUT 1
title=HOME Menu
btn1=Wii Menu
btn2=Reset
close=Close
