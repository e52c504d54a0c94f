// Registers two tests on the Demo fixture with empty bodies.
TEST_F(Demo, OpensTheListedDialog) {}
TEST_F(Demo, OpensNothing) {}
